// The scripts the host injects into the page before any of the page's own
// code runs: the page's only way to reach the native commands.
//
//   window.__QUARNIX_NATIVE__.invoke(cmd, args) -> Promise
//
// resolves with the command's result and rejects with the host's error text
// (a string, shown by the page as is).
//
// The host's message channel exists only in a script world of the bridge's
// own (kBridgeWorld), which the page's scripts share the document with but
// not a single script object: they cannot post to the channel, call the drop
// hook or change what the bridge took from the window. The page gets a
// message port to the bridge, held by a small script in its own world
// (kPageBridgeScript) that offers nothing but `invoke`; every call through it
// goes through the bridge, whose checks the page cannot skip.
#pragma once

#include <string>
#include <string_view>

namespace quarnix::desktop {

// Name of the web view's script message channel.
inline constexpr std::string_view kBridgeChannel = "quarnix";
// The bridge's script world; the message channel is registered in it alone.
inline constexpr std::string_view kBridgeWorld = "quarnix-bridge";
// What the host calls in the bridge's world, with the dropped file's path as
// the argument `path` (data, never script text), when a local file was
// dropped on the window (see Shell::on_drag_data).
inline constexpr std::string_view kBridgeDropHook = "window.__QUARNIX_NATIVE_DROP__(path);";

// Shared by both scripts below, which run in separate worlds and so cannot
// share it at run time: refuses, before anything is cloned or posted,
// arguments whose lists or objects hold more than the host would take (a
// sparse array of four billion slots costs nothing to make and would hold the
// page in copying it). Put in place of the marker `/*OVERSIZED*/`.
inline constexpr std::string_view kOversizedCheck = R"JS(  const maxItems = 65536;
  const oversized = (args) => {
    let left = maxItems;
    const walk = (value, depth) => {
      if (value === null || typeof value !== 'object' || ArrayBuffer.isView(value) ||
          value instanceof ArrayBuffer || value instanceof Blob) return null;
      if (depth > 8) return 'its arguments are nested more than 8 deep';
      const size = Array.isArray(value) ? value.length : Object.keys(value).length;
      if (size > left) return `a list of ${size} items is more than the ${maxItems} the host takes`;
      left -= size;
      for (const key of Array.isArray(value) ? value.keys() : Object.keys(value)) {
        const found = walk(value[key], depth + 1);
        if (found !== null) return found;
      }
      return null;
    };
    return walk(args, 0);
  };
)JS";

// A bridge script with the shared check put in place of its marker.
inline std::string with_oversized_check(std::string_view script) {
  std::string out(script);
  const std::string marker = "/*OVERSIZED*/";
  if (const size_t at = out.find(marker); at != std::string::npos) out.replace(at, marker.size(), kOversizedCheck);
  return out;
}

inline constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quarnix;
  if (!channel) return;
  // Taken before any page script runs (and in a world of the bridge's own), so
  // the page cannot reroute them.
  const post = channel.postMessage.bind(channel);
  const pageFetch = window.fetch.bind(window);
  const now = performance.now.bind(performance);
  const onFrame = window.requestAnimationFrame.bind(window);
  const later = window.setTimeout.bind(window);
  const noLonger = window.clearTimeout.bind(window);
  // The next frame the page draws (or 50 ms, when it draws none, hidden): a long
  // read lets the page draw between its pieces instead of holding it until the end.
  const nextFrame = () => new Promise((done) => {
    const timer = later(done, 50);
    onFrame(() => {
      noLonger(timer);
      done();
    });
  });
  const text = (e) => (e instanceof Error ? e.message : String(e));
  // The page's end of the bridge: a port handed to the small script in the
  // page's world (kPageBridgeScript), which offers it as `invoke`.
  const { port1: page, port2: pagePort } = new MessageChannel();
  const tell = (message, transfer) => page.postMessage(message, transfer || []);
  // A file's bytes come back as a one-time path on the page's own origin: as a
  // Uint8Array, or (with `as: 'blob'` among the arguments) as a Blob, which the
  // page hands to its engine worker without another whole copy. A read as
  // bytes tells the page how far it got as the pieces arrive.
  const fetchBytes = async ({ bytesUrl, failure, size }, asBlob) => {
    let response;
    try {
      response = await pageFetch(bytesUrl, { cache: 'no-store' });
    } catch (e) {
      throw failure;
    }
    if (!response.ok) throw await response.text();
    try {
      if (asBlob || !response.body) return asBlob ? await response.blob() : new Uint8Array(await response.arrayBuffer());
      // Each piece as it comes is copied into one buffer of the file's size (the host
      // says it) and let go, so the page holds the file once, not its pieces beside it:
      // the web view's own arrayBuffer() took ten times as long for five times the bytes.
      // The host sends at most that size; a file that shrank meanwhile arrives short.
      const total = typeof size === 'number' ? size : 0;
      const step = Math.max(1 << 20, Math.floor(total / 100));
      const reader = response.body.getReader();
      let bytes = new Uint8Array(total);
      let loaded = 0;
      let told = 0;
      let drawn = now();
      tell({ event: 'progress', loaded, total });
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        if (now() - drawn > 50) {
          await nextFrame();
          drawn = now();
        }
        if (loaded + value.length > bytes.length) {
          const grown = new Uint8Array(Math.max(loaded + value.length, bytes.length * 2));
          grown.set(bytes.subarray(0, loaded));
          bytes = grown;
        }
        bytes.set(value, loaded);
        loaded += value.length;
        if (loaded - told >= step) {
          told = loaded;
          tell({ event: 'progress', loaded, total });
        }
      }
      if (told !== loaded || loaded === 0) tell({ event: 'progress', loaded, total });
      return loaded === bytes.length ? bytes : bytes.slice(0, loaded);
    } catch (e) {
      throw failure;
    }
  };
  // A save's bytes travel as base64 text: the channel carries a typed array as an
  // object of numbered keys, slow for a picture and never arriving for a large one.
  const toBase64 = Uint8Array.prototype.toBase64;
  const pageBtoa = window.btoa.bind(window);
  const fromCharCode = String.fromCharCode;
  const maxSaveBytes = 1073741824;
  const base64 = async (bytes) => {
    let view = null;
    if (bytes instanceof Blob) view = new Uint8Array(await bytes.arrayBuffer());
    else if (bytes instanceof ArrayBuffer) view = new Uint8Array(bytes);
    else if (ArrayBuffer.isView(bytes)) view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (view === null) return undefined;
    if (view.length > maxSaveBytes)
      throw `cannot save: the file would be larger than the 1 GiB (${maxSaveBytes} bytes) the app saves`;
    if (typeof toBase64 === 'function') return toBase64.call(view);
    const pieces = [];
    for (let at = 0; at < view.length; at += 0x8000)
      pieces.push(fromCharCode.apply(null, view.subarray(at, at + 0x8000)));
    return pageBtoa(pieces.join(''));
  };
  /*OVERSIZED*/
  const invoke = async (cmd, args) => {
    const message = { cmd: String(cmd), args: args === undefined ? {} : args };
    const breach = oversized(message.args);
    if (breach !== null) throw `${message.cmd}: ${breach}`;
    if (message.cmd === 'dialog.save' && args !== null && typeof args === 'object') {
      const { bytes, bytesBase64, ...rest } = args;
      message.args = rest;
      let encoded;
      try {
        encoded = await base64(bytes);
      } catch (e) {
        throw typeof e === 'string' ? e : `cannot save: ${text(e)}`;
      }
      if (encoded !== undefined) message.args.bytesBase64 = encoded;
    }
    let result;
    try {
      result = await post(message);
    } catch (e) {
      throw text(e);
    }
    if (result !== null && typeof result === 'object' && typeof result.bytesUrl === 'string')
      return fetchBytes(result, args !== null && typeof args === 'object' && args.as === 'blob');
    return result;
  };
  Object.defineProperty(window, '__QUARNIX_NATIVE__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  // Calls from the page: `{id, cmd, args}`, answered with `{id, ok, value}` or
  // `{id, ok: false, error}`. A read's bytes move to the page without a copy.
  page.onmessage = async (e) => {
    const call = e.data;
    if (call === null || typeof call !== 'object' || typeof call.id !== 'number') return;
    let value;
    try {
      value = await invoke(call.cmd, call.args);
    } catch (error) {
      tell({ id: call.id, ok: false, error: typeof error === 'string' ? error : text(error) });
      return;
    }
    const whole = value instanceof Uint8Array && value.byteOffset === 0 &&
      value.byteLength === value.buffer.byteLength;
    try {
      tell({ id: call.id, ok: true, value }, whole ? [value.buffer] : []);
    } catch (error) {
      tell({ id: call.id, ok: false, error: `${String(call.cmd)}: ${text(error)}` });
    }
  };
  window.postMessage({ quarnixBridge: 1 }, '*', [pagePort]);

  // Dropped files. The web view delivers the page's drag events but no file
  // in the drop; the host then names the dropped file, and once the page has
  // taken the drop (its drop event fired) without a file, the bridge repeats
  // the drop with the file attached. A page that did not take the drop gets
  // nothing.
  let pageDrop = null;
  let hostDrop = null;
  // The last segment of a path from the host (always a local, "/"-separated
  // one: a backslash is a letter of a file's name there).
  const lastSegment = (path) => path.slice(path.lastIndexOf('/') + 1);
  const complete = async () => {
    if (pageDrop === null || hostDrop === null) return;
    const hadFiles = pageDrop.hadFiles;
    const path = hostDrop;
    pageDrop = null;
    hostDrop = null;
    if (hadFiles) return;
    const name = lastSegment(path);
    // The page hears of the read at once, so its status can say a file is coming.
    tell({ event: 'read', name });
    let file;
    try {
      file = await invoke('fs.read_file', { path, as: 'blob' });
    } catch (e) {
      tell({ event: 'error', text: typeof e === 'string' ? e : text(e) });
      return;
    }
    tell({ event: 'drop', name, file });
  };
  // A new drag forgets whatever an earlier one left half done.
  window.addEventListener('dragenter', (e) => {
    if (!e.isTrusted) return;
    pageDrop = null;
    hostDrop = null;
  }, true);
  window.addEventListener('drop', (e) => {
    if (!e.isTrusted) return;
    pageDrop = { hadFiles: e.dataTransfer !== null && e.dataTransfer.files.length > 0 };
    void complete();
  }, true);
  Object.defineProperty(window, '__QUARNIX_NATIVE_DROP__', {
    value: (path) => {
      hostDrop = String(path);
      void complete();
    },
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

// The page's side of the bridge, in the page's own world: `invoke` over the
// port the bridge hands over at start, and the bridge's news of a dropped
// file's read turned into the page's events (`quarnix-native-read` with the
// name, `quarnix-native-progress` with `loaded` and `total` bytes, and the
// drop again with the file attached). Calls made before the port arrives wait
// for it.
inline constexpr std::string_view kPageBridgeScript = R"JS((() => {
  'use strict';
  const calls = new Map();
  const waiting = [];
  let port = null;
  let next = 1;
  const send = (message) => {
    try {
      port.postMessage(message);
    } catch (e) {
      const call = calls.get(message.id);
      calls.delete(message.id);
      call.reject(`cannot send ${message.cmd} to the host: ${e instanceof Error ? e.message : String(e)}`);
    }
  };
  const news = (m) => {
    if (m.event === 'read') {
      window.dispatchEvent(new CustomEvent('quarnix-native-read', { detail: { name: m.name } }));
    } else if (m.event === 'progress') {
      window.dispatchEvent(new CustomEvent('quarnix-native-progress', { detail: { loaded: m.loaded, total: m.total } }));
    } else if (m.event === 'error') {
      console.error(m.text);
    } else if (m.event === 'drop') {
      const transfer = new DataTransfer();
      transfer.items.add(new File([m.file], m.name));
      window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  };
  const hear = (e) => {
    const m = e.data;
    if (m === null || typeof m !== 'object') return;
    if (typeof m.event === 'string') return news(m);
    const call = calls.get(m.id);
    if (!call) return;
    calls.delete(m.id);
    if (m.ok) call.resolve(m.value);
    else call.reject(m.error);
  };
  const take = (e) => {
    if (port !== null || e.source !== window || e.data === null || typeof e.data !== 'object' ||
        e.data.quarnixBridge !== 1 || e.ports.length !== 1) return;
    e.stopImmediatePropagation();
    window.removeEventListener('message', take, true);
    port = e.ports[0];
    port.onmessage = hear;
    for (const message of waiting.splice(0)) send(message);
  };
  window.addEventListener('message', take, true);
  /*OVERSIZED*/
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = next++;
    let sent = args === undefined ? {} : args;
    const breach = oversized(sent);
    if (breach !== null) return reject(`${String(cmd)}: ${breach}`);
    // A view of part of a buffer travels as just that part, not as its whole buffer.
    const bytes = sent !== null && typeof sent === 'object' ? sent.bytes : undefined;
    if (ArrayBuffer.isView(bytes) && bytes.byteLength !== bytes.buffer.byteLength)
      sent = { ...sent, bytes: new Uint8Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)) };
    const message = { id, cmd: String(cmd), args: sent };
    calls.set(id, { resolve, reject });
    if (port === null) waiting.push(message);
    else send(message);
  });
  Object.defineProperty(window, '__QUARNIX_NATIVE__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

}  // namespace quarnix::desktop
