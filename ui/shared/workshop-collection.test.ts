import { describe, expect, it } from 'vitest';
import type { SteamDetail } from '../bridge/results';
import { collection_has_map, extract_collection_id } from './workshop-collection';

describe('extract_collection_id', () => {
  it.each([
    ['https://steamcommunity.com/sharedfiles/filedetails/?id=2854302045', '2854302045'],
    ['https://steamcommunity.com/sharedfiles/filedetails/?id=123456789&searchtext=', '123456789'],
    ['2854302045', '2854302045'],
    ['  123456 ', '123456'],
    ['id=000123', '000123'],
    // The first run long enough wins; shorter runs before it are skipped.
    ['v2 12345 collection 7654321 puis 8888888', '7654321'],
    ['12345', ''],
    ['https://steamcommunity.com/sharedfiles/filedetails/?id=12345', ''],
    ['', ''],
    ['collection Rockford', ''],
    // Only ASCII digits count.
    ['１２３４５６７', ''],
  ])('finds the collection number in %j', (typed, expected) => {
    expect(extract_collection_id(typed)).toBe(expected);
  });
});

const items = (...titles: string[]): SteamDetail[] =>
  titles.map((title, index) => ({ publishedfileid: String(1000000 + index), title }));

describe('collection_has_map', () => {
  it.each([
    ['gm_construct', items('Wiremod', 'Construct Map'), true],
    ['rp_rockford_v2b', items('Rockford V2 map'), true],
    ['rp_rockford_v2b', items('RP_Rockford_V2B'), true],
    ['rp_downtown_v4c_v2', items('rp_downtown_v4c_v2 (Map + content)'), true],
    ['gm_flatgrass', items('Construct Map', 'Wiremod', 'Flat Earth'), false],
    // A title naming the place without saying "map" or the whole map name is not enough.
    ['rp_rockford_v2b', items('Rockford V2 textures'), false],
    // A title saying "map" must still name the place.
    ['gm_construct', items('Map pack 2024'), false],
    // Names too short to compare never match, even against a title holding them.
    ['gm_bm', items('gm_bm map'), false],
    ['gm_construct', [], false],
  ])('%s in %j gives %s', (map, collection, expected) => {
    expect(collection_has_map(collection, map)).toBe(expected);
  });
});
