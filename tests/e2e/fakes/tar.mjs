// A small writer of gzip-compressed tar archives (ustar headers) for the
// fakes that serve SteamCMD's Linux archive: regular files with the
// permission bits given, and folders for names ending in "/".

import { gzipSync } from 'node:zlib';

function field(header, offset, length, text) {
  header.write(text, offset, Math.min(length, Buffer.byteLength(text)), 'utf8');
}

function octal(header, offset, length, value) {
  field(header, offset, length, `${value.toString(8).padStart(length - 1, '0')}\0`);
}

// `entries`: [{ name, content?, mode? }].
export function tarGzArchive(entries) {
  const blocks = [];
  for (const entry of entries) {
    const folder = entry.name.endsWith('/');
    const content = folder ? Buffer.alloc(0) : Buffer.from(entry.content ?? '', 'utf8');
    const header = Buffer.alloc(512);
    field(header, 0, 100, entry.name);
    octal(header, 100, 8, entry.mode ?? (folder ? 0o755 : 0o644));
    octal(header, 108, 8, 0);
    octal(header, 116, 8, 0);
    octal(header, 124, 12, content.length);
    octal(header, 136, 12, 1_700_000_000);
    header.write(folder ? '5' : '0', 156, 'ascii');
    header.write('ustar\u000000', 257, 'latin1');
    // The checksum is counted with its own field as spaces.
    header.fill(' ', 148, 156);
    let sum = 0;
    for (const byte of header) sum += byte;
    field(header, 148, 8, `${sum.toString(8).padStart(6, '0')}\0 `);
    blocks.push(header, content);
    const padding = (512 - (content.length % 512)) % 512;
    if (padding > 0) blocks.push(Buffer.alloc(padding));
  }
  blocks.push(Buffer.alloc(1024));
  return gzipSync(Buffer.concat(blocks));
}
