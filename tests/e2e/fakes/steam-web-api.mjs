// A stand-in for the two Steam Web API methods the studio calls to read a
// Workshop collection, on loopback: ISteamRemoteStorage/GetCollectionDetails
// and GetPublishedFileDetails, both POST with an HTML-form body, answering in
// Steam's JSON envelope. Collections and items are the test's to set; every
// request is kept with its content type and its form fields.

import { createServer } from 'node:http';

import { listenOnLoopback, readBody, stopListening } from './loopback.mjs';

export const collectionDetailsPath = '/ISteamRemoteStorage/GetCollectionDetails/v1/';
export const publishedFileDetailsPath = '/ISteamRemoteStorage/GetPublishedFileDetails/v1/';

function sendJson(response, value) {
  const body = JSON.stringify(value);
  response.writeHead(200, { 'Content-Type': 'application/json; charset=UTF-8', 'Content-Length': Buffer.byteLength(body) });
  response.end(body);
}

// The numbered fields "publishedfileids[0]", "publishedfileids[1]"… in order.
function numberedIds(form) {
  const ids = [];
  for (let index = 0; form.has(`publishedfileids[${index}]`); index += 1) ids.push(form.get(`publishedfileids[${index}]`));
  return ids;
}

export class FakeSteamWebApi {
  constructor() {
    // Collection id → the ids of its children, in order.
    this.collections = new Map();
    // Item id → title. An item missing here is answered as Steam answers a
    // removed item: its id and result 9, without a title.
    this.titles = new Map();
    // { path, contentType, form } per request, form being a URLSearchParams.
    this.requests = [];
    this.server = createServer((request, response) => void this.answer(request, response));
  }

  static async start() {
    const steam = new FakeSteamWebApi();
    const port = await listenOnLoopback(steam.server);
    steam.url = `http://127.0.0.1:${port}`;
    return steam;
  }

  // Sets a collection from [id, title] pairs.
  addCollection(collectionId, items) {
    this.collections.set(collectionId, items.map(([id]) => id));
    for (const [id, title] of items) this.titles.set(id, title);
  }

  async answer(request, response) {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const body = (await readBody(request)).toString('utf8');
    const form = new URLSearchParams(body);
    this.requests.push({ path, contentType: request.headers['content-type'], body, form });
    if (request.method !== 'POST') {
      response.writeHead(405, { 'Content-Type': 'text/html' });
      response.end('<html><body>Method Not Allowed</body></html>');
      return;
    }
    if (path === collectionDetailsPath) {
      const collectiondetails = numberedIds(form).map((id) => {
        const children = this.collections.get(id);
        if (children === undefined) return { publishedfileid: id, result: 9 };
        return {
          publishedfileid: id,
          result: 1,
          children: children.map((child, index) => ({ publishedfileid: child, sortorder: index + 1, filetype: 0 })),
        };
      });
      sendJson(response, { response: { result: 1, resultcount: collectiondetails.length, collectiondetails } });
      return;
    }
    if (path === publishedFileDetailsPath) {
      const publishedfiledetails = numberedIds(form).map((id) =>
        this.titles.has(id)
          ? { publishedfileid: id, result: 1, creator_app_id: 4000, consumer_app_id: 4000, title: this.titles.get(id), file_size: '1024' }
          : { publishedfileid: id, result: 9 },
      );
      sendJson(response, { response: { result: 1, resultcount: publishedfiledetails.length, publishedfiledetails } });
      return;
    }
    response.writeHead(404, { 'Content-Type': 'text/html' });
    response.end('<html><body>Not Found</body></html>');
  }

  close() {
    return stopListening(this.server);
  }
}
