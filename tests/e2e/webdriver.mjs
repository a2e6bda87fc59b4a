// A small W3C WebDriver client over fetch: just the commands the studio's
// end-to-end tests use, with WebDriver errors turned into thrown Errors that
// carry the driver's own message.

const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, error, message) {
    super(`${method} ${path} → ${status} ${error}: ${message}`);
    this.name = 'WebDriverError';
    this.error = error;
  }
}

export async function webDriverRequest(baseUrl, method, path, body) {
  const response = await fetch(baseUrl + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let payload;
  try {
    payload = text ? JSON.parse(text) : {};
  } catch {
    throw new WebDriverError(method, path, response.status, 'unreadable response', text);
  }
  const value = payload.value;
  if (!response.ok || (value && typeof value === 'object' && typeof value.error === 'string')) {
    throw new WebDriverError(method, path, response.status, value?.error ?? 'unknown error', value?.message ?? text);
  }
  return value;
}

export class Session {
  constructor(baseUrl, id, capabilities) {
    this.baseUrl = baseUrl;
    this.id = id;
    this.capabilities = capabilities;
  }

  static async create(baseUrl, alwaysMatch) {
    const value = await webDriverRequest(baseUrl, 'POST', '/session', { capabilities: { alwaysMatch } });
    return new Session(baseUrl, value.sessionId, value.capabilities);
  }

  command(method, path, body) {
    return webDriverRequest(this.baseUrl, method, `/session/${this.id}${path}`, body);
  }

  delete() {
    return this.command('DELETE', '');
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  url() {
    return this.command('GET', '/url');
  }

  title() {
    return this.command('GET', '/title');
  }

  // The script is a function body; `arguments` holds `args`.
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // The script is a function body whose last argument is the callback to
  // call with the result.
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  setTimeouts(timeouts) {
    return this.command('POST', '/timeouts', timeouts);
  }

  // Selectors are CSS unless `using` names another strategy ('xpath').
  async findElements(selector, using = 'css selector') {
    const found = await this.command('POST', '/elements', { using, value: selector });
    return found.map((reference) => reference[elementKey]);
  }

  async findElement(selector, using = 'css selector') {
    const found = await this.command('POST', '/element', { using, value: selector });
    return found[elementKey];
  }

  click(element) {
    return this.command('POST', `/element/${element}/click`, {});
  }

  type(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  // Two clicks of the left button in a row at the element's centre, moved by
  // `x` and `y` pixels (to aim beside a button inside the element).
  async doubleClick(element, { x = 0, y = 0 } = {}) {
    const click = [
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ];
    await this.command('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [{ type: 'pointerMove', duration: 0, origin: { [elementKey]: element }, x, y }, ...click, ...click],
        },
      ],
    });
    await this.command('DELETE', '/actions');
  }

  // No alert or screenshot commands: the page's dialogs are the system's,
  // answered on the display (answerSystemDialog in studio.mjs), and pictures
  // come from the display too (display-picture.mjs).

  // Asks again until `probe` gives something other than undefined, null or
  // false (WebDriver gives a script's undefined back as null); the
  // page and the host answer asynchronously, so the tests wait for a state
  // rather than for a length of time.
  async waitFor(description, probe, { within = 15000 } = {}) {
    const deadline = Date.now() + within;
    let lastError;
    for (;;) {
      try {
        const result = await probe();
        if (result !== undefined && result !== null && result !== false) return result;
      } catch (error) {
        lastError = error;
      }
      if (Date.now() > deadline) {
        throw new Error(`Still waiting for ${description}` + (lastError ? ` (last error: ${lastError.message})` : ''));
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}
