#include "injected_script.hpp"

namespace vorlane::platform::window {

// Every call is posted as one JSON text and answered with one JSON envelope,
// { ok: true, value } or { ok: false, error }, so that a failure reaches the
// page as the host's exact text rather than as whatever WebKit makes of an
// error reply. The handler and the JSON functions are taken before the page's
// scripts run, so nothing the page later replaces changes how calls travel.
std::string_view injected_script_source()
{
    return R"js((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorlane;
  if (!handler || window.__VORLANE__ !== undefined) return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;

  const describe = (error) => {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  };

  const send = (message) => new Promise((resolve, reject) => {
    let posted;
    try {
      posted = post(stringify(message));
    } catch (error) {
      reject(describe(error));
      return;
    }
    posted.then((reply) => {
      let envelope;
      try {
        envelope = parse(reply);
      } catch (error) {
        reject('Réponse illisible de Vorlane.');
        return;
      }
      if (envelope && envelope.ok === true) resolve(envelope.value);
      else reject(envelope && typeof envelope.error === 'string' ? envelope.error : 'Réponse illisible de Vorlane.');
    }, (error) => reject(describe(error)));
  });

  const options = (given) => (given === undefined ? null : given);

  const dialog = freeze({
    open: (given) => send({ operation: 'dialog.open', options: options(given) }),
    save: (given) => send({ operation: 'dialog.save', options: options(given) }),
    message: (text, given) => send({ operation: 'dialog.message', text, options: options(given) }).then(() => undefined),
    confirm: (text, given) => send({ operation: 'dialog.confirm', text, options: options(given) }),
  });

  const invoke = (command, args) => send({ operation: 'invoke', command, arguments: args === undefined ? {} : args });

  Object.defineProperty(window, '__VORLANE__', {
    value: freeze({ invoke, dialog }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";
}

}
