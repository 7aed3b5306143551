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

inline constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quarnix;
  if (!channel) return;
  // Taken before any page script runs, so the page cannot reroute them.
  const post = channel.postMessage.bind(channel);
  const pageFetch = window.fetch.bind(window);
  const text = (e) => (e instanceof Error ? e.message : String(e));
  // A file's bytes come back as a one-time path on the page's own origin.
  const fetchBytes = async ({ bytesUrl, failure }) => {
    let response;
    try {
      response = await pageFetch(bytesUrl, { cache: 'no-store' });
    } catch (e) {
      throw failure;
    }
    if (!response.ok) throw await response.text();
    try {
      return new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      throw failure;
    }
  };
  const invoke = async (cmd, args) => {
    let result;
    try {
      result = await post({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      throw text(e);
    }
    if (result !== null && typeof result === 'object' && typeof result.bytesUrl === 'string')
      return fetchBytes(result);
    return result;
  };
  Object.defineProperty(window, '__QUARNIX_NATIVE__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

}  // namespace quarnix::desktop
