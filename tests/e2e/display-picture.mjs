// Pictures of the display the tests run on, taken by the X server itself
// (xwd) rather than by WebDriver: they show the window as it was painted,
// system dialogs included, and work with WebKit painting on the CPU.

import { execFile } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';

const repositoryRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

/** Where the suite leaves its pictures, kept after the run (see README). */
export const pictureFolder = path.join(repositoryRoot, 'build', 'e2e-screenshots');

function xwd(args) {
  return new Promise((resolve, reject) => {
    execFile('xwd', ['-silent', ...args], { encoding: 'buffer', maxBuffer: 256 * 1024 * 1024 }, (error, stdout, stderr) => {
      if (error && error.code === 'ENOENT') reject(new Error('xwd is missing: scripts/install-dependencies.sh installs it (x11-apps)'));
      else if (error) reject(new Error(`xwd ${args.join(' ')} failed (${error.code}): ${stderr.toString().trim()}`));
      else resolve(stdout);
    });
  });
}

// The shift and width of a colour mask such as 0xff0000.
function maskShape(mask) {
  let shift = 0;
  while (shift < 32 && ((mask >>> shift) & 1) === 0) shift += 1;
  let width = 0;
  while (shift + width < 32 && ((mask >>> (shift + width)) & 1) === 1) width += 1;
  return { shift, max: 2 ** width - 1 };
}

/**
 * Reads an XWD dump in Z pixmap format with 24 or 32 bits a pixel (what a
 * TrueColor screen such as Xvfb's gives) as { width, height, rgb } with three
 * bytes a pixel.
 */
export function readXwd(dump) {
  const field = (index) => dump.readUInt32BE(index * 4);
  const headerSize = field(0);
  const [format, width, height, byteOrder, bitsPerPixel, bytesPerLine, visualClass] = [
    field(2),
    field(4),
    field(5),
    field(7),
    field(11),
    field(12),
    field(13),
  ];
  const masks = [field(14), field(15), field(16)].map(maskShape);
  const colours = field(19);
  if (format !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24) || (visualClass !== 4 && visualClass !== 5)) {
    throw new Error(`unexpected xwd picture: format ${format}, ${bitsPerPixel} bits a pixel, visual class ${visualClass}`);
  }
  const start = headerSize + colours * 12;
  const rgb = Buffer.alloc(width * height * 3);
  const bytes = bitsPerPixel / 8;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const at = start + y * bytesPerLine + x * bytes;
      let pixel = 0;
      for (let byte = 0; byte < bytes; byte += 1) {
        const value = dump[at + (byteOrder === 0 ? byte : bytes - 1 - byte)];
        pixel += value * 2 ** (8 * byte);
      }
      const out = (y * width + x) * 3;
      masks.forEach(({ shift, max }, channel) => {
        rgb[out + channel] = Math.round((((pixel >>> shift) & max) * 255) / max);
      });
    }
  }
  return { width, height, rgb };
}

function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const check = Buffer.alloc(4);
  check.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, check]);
}

/** A picture as PNG bytes (8-bit RGB, no filtering). */
export function encodePng({ width, height, rgb }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

/** The X window `windowId` (a decimal id, as xdotool gives it) as it shows on the display now. */
export async function pictureOfWindow(windowId) {
  return readXwd(await xwd(['-id', String(windowId)]));
}

/** The mean brightness of a picture, from 0 (black) to 255 (white). */
export function meanBrightness({ rgb }) {
  let total = 0;
  for (let at = 0; at < rgb.length; at += 3) total += 0.2126 * rgb[at] + 0.7152 * rgb[at + 1] + 0.0722 * rgb[at + 2];
  return total / (rgb.length / 3);
}

/** Saves `picture` as `name`.png in the suite's picture folder and gives its path. */
export async function keepPicture(picture, name) {
  await mkdir(pictureFolder, { recursive: true });
  const file = path.join(pictureFolder, `${name}.png`);
  await writeFile(file, encodePng(picture));
  return file;
}
