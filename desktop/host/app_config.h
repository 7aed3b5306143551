// The desktop application's fixed configuration. Nothing here is read at run
// time from the environment, a command line or a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnix::desktop {

inline constexpr std::string_view kProductName = "quarnix demo";
inline constexpr std::string_view kVersion = "0.0.0";
inline constexpr std::string_view kIdentifier = "dev.quarnix.demo";
// Looked up in host_resources(), not among the page's assets.
inline constexpr std::string_view kIconPath = "/icons/icon.png";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "quarnix — IFC viewer (desktop)";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 600;

// The page's origin. Every packaged asset lives under it and the web view may
// show nothing else.
inline constexpr std::string_view kScheme = "quarnix";
inline constexpr std::string_view kHost = "app";
inline constexpr std::string_view kPagePath = "/index.html";
inline constexpr std::string_view kPageUrl = "quarnix://app/index.html";

// What the engine's WebAssembly module can hold, from its glue
// (engine/wasm/glue/ifc_mesh_wasm.js): linear memory is capped at 4 GiB, the
// module starts with 16 MiB of its own, and an open reserves 6.4 bytes of
// memory per input byte (the input and all that is built from it) plus a page
// before it copies anything. A larger file is refused by the engine as out of
// memory, so the host refuses it before reading its first byte instead of
// streaming it whole into the page first. A unit test reads these figures back
// from the glue, so the two cannot drift apart.
inline constexpr std::uint64_t kEngineMemoryBytes = 65536ull * 65536;
inline constexpr std::uint64_t kEngineInitialMemoryBytes = 256ull * 65536;
inline constexpr std::uint64_t kEnginePageBytes = 65536;
// 6.4 as a fraction, so the limit is exact integer arithmetic.
inline constexpr std::uint64_t kEngineOpenBytesPerInputByteNum = 64;
inline constexpr std::uint64_t kEngineOpenBytesPerInputByteDen = 10;
// The largest file the desktop app reads, in bytes (668456960, about 637 MiB).
inline constexpr std::uint64_t kMaxInputBytes =
    (kEngineMemoryBytes - kEngineInitialMemoryBytes - kEnginePageBytes) *
    kEngineOpenBytesPerInputByteDen / kEngineOpenBytesPerInputByteNum;
static_assert(kMaxInputBytes == 668456960);

inline constexpr std::string_view kStartFailure = "error while running the quarnix demo shell";

// Sent with the page. The native commands travel over the web view's script
// message channel, which is not a network request, so connect-src needs no
// endpoint beyond the page's own origin; the bridge script is injected by the
// web view as a user script, which the policy does not govern, so script-src
// needs no hash or nonce for it. The engine runs in a worker built from one of
// the page's own scripts, so workers may come from the page's origin only.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "script-src 'self' 'wasm-unsafe-eval'; "
    "worker-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; "
    "font-src 'self'; "
    "connect-src 'self'; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace quarnix::desktop
