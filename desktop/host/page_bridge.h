// The script the host injects into the page before any of the page's own
// code runs: the page's only way to reach the native commands.
//
//   window.__QUARNIX_NATIVE__.invoke(cmd, args) -> Promise
//
// resolves with the command's result and rejects with the host's error text
// (a string, shown by the page as is).
#pragma once

#include <string_view>

namespace quarnix::desktop {

// Name of the web view's script message channel.
inline constexpr std::string_view kBridgeChannel = "quarnix";
// What the host calls, with the path, when a local file was dropped on the
// window (see Shell::on_drag_data).
inline constexpr std::string_view kBridgeDropHook = "window.__QUARNIX_NATIVE_DROP__";

inline constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quarnix;
  if (!channel) return;
  // Taken before any page script runs, so the page cannot reroute them.
  const post = channel.postMessage.bind(channel);
  const pageFetch = window.fetch.bind(window);
  const text = (e) => (e instanceof Error ? e.message : String(e));
  // A file's bytes come back as a one-time path on the page's own origin: as a
  // Uint8Array, or (with `as: 'blob'` among the arguments) as a Blob, which the
  // page hands to its engine worker without another whole copy.
  const fetchBytes = async ({ bytesUrl, failure }, asBlob) => {
    let response;
    try {
      response = await pageFetch(bytesUrl, { cache: 'no-store' });
    } catch (e) {
      throw failure;
    }
    if (!response.ok) throw await response.text();
    try {
      if (asBlob || !response.body) return asBlob ? await response.blob() : new Uint8Array(await response.arrayBuffer());
      // The pieces as they come, then one copy into a buffer of the whole size: the web
      // view's own arrayBuffer() took ten times as long for five times the bytes.
      const reader = response.body.getReader();
      const pieces = [];
      let size = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        pieces.push(value);
        size += value.length;
      }
      const bytes = new Uint8Array(size);
      let at = 0;
      for (const piece of pieces) {
        bytes.set(piece, at);
        at += piece.length;
      }
      return bytes;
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
  const invoke = async (cmd, args) => {
    const message = { cmd: String(cmd), args: args === undefined ? {} : args };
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

  // Dropped files. The web view delivers the page's drag events but no file
  // in the drop; the host then names the dropped file, and once the page has
  // taken the drop (its drop event fired) without a file, the bridge repeats
  // the drop with the file attached. A page that did not take the drop gets
  // nothing.
  let pageDrop = null;
  let hostDrop = null;
  const complete = async () => {
    if (pageDrop === null || hostDrop === null) return;
    const hadFiles = pageDrop.hadFiles;
    const path = hostDrop;
    pageDrop = null;
    hostDrop = null;
    if (hadFiles) return;
    // The page hears of the read at once, so its status can say a file is coming.
    const shown = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
    window.dispatchEvent(new CustomEvent('quarnix-native-read', { detail: { name: shown } }));
    let file;
    try {
      file = await invoke('fs.read_file', { path, as: 'blob' });
    } catch (e) {
      console.error(e);
      return;
    }
    const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
    const transfer = new DataTransfer();
    transfer.items.add(new File([file], name));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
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

}  // namespace quarnix::desktop
