// Starts the real host window under a virtual display, answers its open
// dialog from a script instead of a person, and drives the page with
// JavaScript. Run by scripts/test-desktop.sh under xvfb-run.

#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app_config.h"
#include "asset_table.h"
#include "allowed_paths.h"
#include "permissions.h"
#include "shell.h"

namespace fs = std::filesystem;
using namespace quarnix::desktop;

namespace {

// Stands in for the platform's file chooser: records what it was asked and
// holds the answer until the test gives one.
class ScriptedDialog final : public OpenDialog {
 public:
  void show(GtkWindow*, const DialogOptions& options, Done done) override {
    ++shows;
    last = options;
    pending = std::move(done);
  }
  void answer(std::optional<std::string> path) {
    Done done = std::move(pending);
    pending = nullptr;
    done(std::move(path));
  }
  bool up() const { return static_cast<bool>(pending); }

  int shows = 0;
  DialogOptions last;
  Done pending;
};

ScriptedDialog* g_dialog = nullptr;
Shell* g_shell = nullptr;

// Runs the main loop until `done` holds. The guard only keeps a broken host
// from hanging the run (callbacks still pending make going on unsafe, so it
// stops the process); no check depends on how long anything took.
void spin_until(const std::function<bool()>& done, const char* what, int guard_seconds = 60) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "window harness: never happened: %s\n", what);
      std::fflush(stderr);
      _exit(1);
    }
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

struct JsResult {
  bool ok = false;
  std::string json;   // the value as JSON when ok
  std::string error;  // the exception's text otherwise
};

// Runs `body` as the body of an async function in the page and waits for its
// promise; `return` hands a value back.
JsResult js(const std::string& body, int guard_seconds = 60) {
  struct Wait {
    bool done = false;
    JsResult result;
  } wait;
  webkit_web_view_call_async_javascript_function(
      g_shell->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), res, &error);
        if (value) {
          w->result.ok = true;
          gchar* json = jsc_value_to_json(value, 0);
          w->result.json = json ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        } else {
          w->result.error = error ? error->message : "unknown";
          if (error) g_error_free(error);
        }
        w->done = true;
      },
      &wait);
  spin_until([&] { return wait.done; }, body.c_str(), guard_seconds);
  return wait.result;
}

std::string js_ok(const std::string& body, int guard_seconds = 60) {
  JsResult r = js(body, guard_seconds);
  EXPECT_TRUE(r.ok) << body << "\n  threw: " << r.error;
  return r.json;
}

std::string quoted(const std::string& s) {
  gchar* escaped = g_strescape(s.c_str(), "\xe2\x80\x94");
  std::string out = std::string("\"") + escaped + "\"";
  g_free(escaped);
  return out;
}

const PackedAsset* first_asset_with_suffix(std::string_view suffix) {
  for (const PackedAsset& a : packaged_assets().assets)
    if (a.path.size() >= suffix.size() && a.path.substr(a.path.size() - suffix.size()) == suffix)
      return &a;
  return nullptr;
}

constexpr const char* kDialogArgs =
    "{multiple: false, directory: false, title: 'IFC ファイルを選択', "
    "filters: [{name: 'IFC (STEP Physical File)', extensions: ['ifc', 'IFC']}]}";

// Files the tests pick in the dialog, in a folder of this run's own.
class Picks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("quarnix-harness-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "chosen.ifc", std::ios::binary).write("ISO\0\xff\n", 6);
    std::ofstream(dir_ / "other.ifc") << "never chosen";
    // Large enough to arrive in many pieces; byte i is (i * 7 + i / 65536) & 255.
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7 + i / 65536) & 255);
    std::ofstream(dir_ / "big.ifc", std::ios::binary) << big;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string path(const char* name) { return (dir_ / name).string(); }

  // Opens the dialog from the page and answers it with `answer`; returns
  // what the page's promise resolved to, as JSON.
  static std::string pick(std::optional<std::string> answer) {
    int before = g_dialog->shows;
    js_ok(std::string("window.__pick = window.__QUARNIX_NATIVE__.invoke('dialog.open', ") +
          kDialogArgs + "); return 0;");
    spin_until([&] { return g_dialog->shows == before + 1; }, "dialog shown");
    g_dialog->answer(std::move(answer));
    return js_ok("return await window.__pick;");
  }

  static std::string read_rejection(const std::string& p) {
    return js_ok("try { await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                 quoted(p) + "}); return 'read'; } catch (e) { return e; }");
  }

  static fs::path dir_;
};
fs::path Picks::dir_;

}  // namespace

TEST(Window, PageLoadsFromTheAppSchemeInTheMainWindow) {
  EXPECT_EQ(js_ok("return location.href;"), quoted(std::string(kPageUrl)));
  EXPECT_EQ(js_ok("return typeof window.__QUARNIX_NATIVE__.invoke;"), "\"function\"");
  EXPECT_STREQ(gtk_window_get_title(g_shell->window()), std::string(kWindowTitle).c_str());
  EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(g_shell->window())), "main");
  EXPECT_TRUE(gtk_window_get_resizable(g_shell->window()));
  EXPECT_NE(gtk_window_get_icon(g_shell->window()), nullptr);
  if (find_asset(packaged_assets(), "/assets/dev.js")) {  // the placeholder page's module script
    EXPECT_EQ(js_ok("return document.documentElement.dataset.script;"), "\"ran\"");
  }
}

TEST(Window, PolicyAllowsWebAssemblyButNotEval) {
  EXPECT_EQ(js_ok("const m = await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));"
                  " return m instanceof WebAssembly.Module;"),
            "true");
  EXPECT_EQ(js_ok("try { eval('1'); return 'eval ran'; } catch (e) { return e.name; }"),
            "\"EvalError\"");
  // The packaged engine module streams in with its own content type.
  if (const PackedAsset* wasm = first_asset_with_suffix(".wasm")) {
    const std::string url = quoted("." + std::string(wasm->path));
    EXPECT_EQ(js_ok("const r = await fetch(" + url + "); return r.headers.get('content-type');"),
              "\"application/wasm\"");
    EXPECT_EQ(js_ok("const m = await WebAssembly.compileStreaming(fetch(" + url +
                    ")); return m instanceof WebAssembly.Module;"),
              "true");
  }
}

TEST(Window, FetchesToAnyOtherOriginFailUnderThePolicy) {
  for (const char* url : {"https://example.com/", "http://127.0.0.1:8080/ipc", "file:///etc/hostname",
                          "quarnix://other/index.html"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(js_ok("const url = " + quoted(url) + ";" + R"JS(
      const violations = [];
      const listen = (e) => violations.push(e.violatedDirective);
      document.addEventListener('securitypolicyviolation', listen);
      let outcome;
      try { await fetch(url); outcome = 'fetched'; } catch (e) { outcome = 'refused'; }
      await new Promise((r) => setTimeout(r, 0));
      document.removeEventListener('securitypolicyviolation', listen);
      return [outcome, violations.some((d) => d.startsWith('connect-src'))];)JS"),
              "[\"refused\",true]");
  }
}

TEST(Window, AnUnpackagedPathIsAnsweredWithThePage) {
  const std::string page = js_ok("return await (await fetch('/index.html')).text();");
  for (const char* path : {"/no-such-sample.ifc", "/assets/missing-1234.js", "/", "/%E6%9C%AA.ifc"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(js_ok(std::string("const r = await fetch('") + path +
                    "'); return [r.status, r.ok, await r.text()];"),
              "[200,true," + page + "]");
  }
}

TEST(Window, NavigationAwayFromThePageIsRefused) {
  auto refused_after = [](const std::function<void()>& navigate) {
    int before = g_shell->refused_navigations();
    navigate();
    spin_until([&] { return g_shell->refused_navigations() > before; }, "navigation refused");
    EXPECT_EQ(js_ok("return location.href;"), quoted(std::string(kPageUrl)));
  };
  // Asked for by the page.
  for (const char* url : {"https://example.com/", "quarnix://other/index.html"}) {
    SCOPED_TRACE(url);
    refused_after([&] { js_ok(std::string("location.href = ") + quoted(url) + "; return 0;"); });
  }
  // No new windows either (a script opening one without a click is already
  // stopped by the view's settings, before the host is asked).
  EXPECT_EQ(js_ok("return window.open('https://example.com/');"), "null");
  // Asked for from outside the page, as a file dropped on a page that does
  // not take the drop would be.
  refused_after([] { webkit_web_view_load_uri(g_shell->view(), "file:///etc/hostname"); });
}

TEST_F(Picks, ADialogAnswerReachesThePageAndItsFileReadsWhole) {
  EXPECT_EQ(pick(path("chosen.ifc")), quoted(path("chosen.ifc")));
  EXPECT_EQ(g_dialog->last.title, "IFC ファイルを選択");
  ASSERT_EQ(g_dialog->last.filters.size(), 1u);
  EXPECT_EQ(g_dialog->last.filters[0].name, "IFC (STEP Physical File)");
  EXPECT_EQ(g_dialog->last.filters[0].extensions, (std::vector<std::string>{"ifc", "IFC"}));
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                  quoted(path("chosen.ifc")) +
                  "}); return [b instanceof Uint8Array, Array.from(b)];"),
            "[true,[73,83,79,0,255,10]]");
  // Another spelling of the same file is the same file.
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                  quoted(dir_.string() + "/./chosen.ifc") + "}); return b.length;"),
            "6");
}

TEST_F(Picks, ALargeFileArrivesByteForByte) {
  pick(path("big.ifc"));
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                  quoted(path("big.ifc")) + R"JS(});
      let bad = -1;
      for (let i = 0; i < b.length; ++i)
        if (b[i] !== ((i * 7 + Math.floor(i / 65536)) & 255)) { bad = i; break; }
      return [b.length, bad];)JS"),
            "[3145728,-1]");
}

TEST_F(Picks, AReadTicketServesItsFileOnceAndNothingElse) {
  pick(path("chosen.ifc"));
  EXPECT_EQ(js_ok("const t = await window.webkit.messageHandlers.quarnix.postMessage("
                  "{cmd: 'fs.read_file', args: {path: " + quoted(path("chosen.ifc")) + R"JS(}});
      const first = await fetch(t.bytesUrl);
      const firstLength = (await first.arrayBuffer()).byteLength;
      const again = await fetch(t.bytesUrl);
      const guessed = await fetch(t.bytesUrl.replace(/[^/]+$/, '00000000-0000-4000-8000-000000000000'));
      return [first.status, firstLength, again.status, await again.text(), guessed.status];)JS"),
            "[200,6,404,\"read ticket unknown or already used\",404]");
}

TEST_F(Picks, ASecondDialogRequestWhileOneIsUpIsIgnored) {
  int before = g_dialog->shows;
  js_ok(std::string("window.__first = window.__QUARNIX_NATIVE__.invoke('dialog.open', ") +
        kDialogArgs + "); return 0;");
  spin_until([&] { return g_dialog->up(); }, "first dialog shown");
  EXPECT_EQ(js_ok(std::string("return await window.__QUARNIX_NATIVE__.invoke('dialog.open', ") +
                  kDialogArgs + ");"),
            "null");
  EXPECT_EQ(g_dialog->shows, before + 1);
  g_dialog->answer(std::nullopt);
  EXPECT_EQ(js_ok("return await window.__first;"), "null");
}

TEST_F(Picks, ACancelledDialogChangesNothing) {
  pick(path("chosen.ifc"));
  EXPECT_EQ(pick(std::nullopt), "null");
  EXPECT_EQ(js_ok("const b = await window.__QUARNIX_NATIVE__.invoke('fs.read_file', {path: " +
                  quoted(path("chosen.ifc")) + "}); return b.length;"),
            "6");
  EXPECT_EQ(read_rejection(path("other.ifc")), quoted(forbidden_path_text(path("other.ifc"))));
}

TEST_F(Picks, ReadingAPathTheDialogNeverReturnedFailsWithTheHostsText) {
  for (const std::string& p : {path("other.ifc"), std::string("/etc/passwd"), path("missing.ifc"),
                               dir_.string(), std::string("")}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(read_rejection(p), quoted(forbidden_path_text(p)));
  }
}

TEST(Window, CommandsOutsideThePermissionSetFailWithTheHostsText) {
  for (const char* cmd : {"fs.write_file", "fs.read_dir", "dialog.save", "dialog.message",
                          "shell.execute", "http.fetch"}) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(js_ok(std::string("try { await window.__QUARNIX_NATIVE__.invoke('") + cmd +
                    "', {path: '/tmp/x'}); return 'ran'; } catch (e) { return e; }"),
              quoted(refusal_text("main", cmd)));
  }
  EXPECT_EQ(js_ok("try { await window.webkit.messageHandlers.quarnix.postMessage(42); return 'ran'; }"
                  " catch (e) { return e.message; }"),
            "\"malformed native command: expected {cmd, args}\"");
  EXPECT_EQ(js_ok("try { await window.__QUARNIX_NATIVE__.invoke('dialog.open', {multiple: true});"
                  " return 'ran'; } catch (e) { return e; }"),
            "\"dialog.open: only a single file can be chosen\"");
}

TEST(Window, CannotBeMadeSmallerThanItsMinimum) {
  GtkWidget* view = GTK_WIDGET(g_shell->view());
  auto size_is = [&](int w, int h) {
    return [=] {
      GtkAllocation a;
      gtk_widget_get_allocation(view, &a);
      return a.width == w && a.height == h;
    };
  };
  gtk_window_resize(g_shell->window(), 1000, 700);
  spin_until(size_is(1000, 700), "resized to 1000x700");
  gtk_window_resize(g_shell->window(), 400, 300);
  spin_until(size_is(kWindowMinWidth, kWindowMinHeight), "held at the minimum size");
  EXPECT_EQ(js_ok("return [innerWidth, innerHeight];"), "[900,600]");
  gtk_window_resize(g_shell->window(), kWindowWidth, kWindowHeight);
  spin_until(size_is(kWindowWidth, kWindowHeight), "back to the start size");
}

// Distinct colours in the visible view, over the columns from `left` on.
struct Snapshot {
  int width = 0, height = 0;
  std::size_t colours = 0;
};

Snapshot snapshot(int left = 0) {
  struct Wait {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } wait;
  webkit_web_view_get_snapshot(
      g_shell->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        w->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        w->done = true;
      },
      &wait);
  spin_until([&] { return wait.done; }, "snapshot");
  Snapshot shot;
  if (!wait.surface) return shot;
  cairo_surface_t* image = cairo_surface_map_to_image(wait.surface, nullptr);
  shot.width = cairo_image_surface_get_width(image);
  shot.height = cairo_image_surface_get_height(image);
  int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::set<uint32_t> colours;
  for (int y = 0; y < shot.height; y += 2)
    for (int x = left; x < shot.width; x += 2) {
      uint32_t px;
      std::memcpy(&px, data + y * stride + x * 4, sizeof px);
      colours.insert(px);
    }
  shot.colours = colours.size();
  cairo_surface_unmap_image(wait.surface, image);
  // For a look at what the view showed: QUARNIX_SNAPSHOT_DIR=/some/folder.
  if (const char* dir = g_getenv("QUARNIX_SNAPSHOT_DIR")) {
    static int n = 0;
    std::string file = std::string(dir) + "/window-" + std::to_string(++n) + ".png";
    cairo_surface_write_to_png(wait.surface, file.c_str());
  }
  cairo_surface_destroy(wait.surface);
  return shot;
}

TEST(Window, SnapshotIsNotBlank) {
  Snapshot shot = snapshot();
  EXPECT_EQ(shot.width, kWindowWidth);
  EXPECT_EQ(shot.height, kWindowHeight);
  EXPECT_GT(shot.colours, 8u) << "the view shows (nearly) a single colour";
}

// The desktop page itself: its start screen, its open buttons over the host's
// dialog, and models loading through the engine. Skipped while only the
// placeholder page is packaged.
class ShellFront : public Picks {
 protected:
  void SetUp() override {
    const PackedAsset* page = find_asset(packaged_assets(), "/index.html");
    auto html = page ? unpack_asset(packaged_assets(), *page) : std::nullopt;
    if (!html || std::string(html->begin(), html->end()).find("id=\"splash-open\"") == std::string::npos)
      GTEST_SKIP() << "the viewer page is not packaged";
  }

  static bool engine_packaged() { return first_asset_with_suffix(".wasm") != nullptr; }

  // Writes a packaged sample to this run's folder under `name`; its path.
  static std::string sample_copy(const char* sample, const char* name) {
    const PackedAsset* a = find_asset(packaged_assets(), std::string("/") + sample);
    if (!a) return {};
    auto bytes = unpack_asset(packaged_assets(), *a);
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    return path(name);
  }

  static std::string text_of(const char* id) {
    return js_ok(std::string("return document.getElementById('") + id + "').textContent;");
  }

  // Waits until the status line leaves the loading states; the final status.
  static std::string settled_status(int guard_seconds = 60) {
    return js_ok(R"JS(
      const status = document.getElementById('status');
      const settled = (t) => t === '待機中' || t === '読み込み完了' || t === '失敗しました' ||
        t.startsWith('表示予算に達したため') || t.startsWith('このモデルには描画可能なジオメトリがありません');
      while (!settled(status.textContent)) await new Promise((r) => setTimeout(r, 20));
      return status.textContent;)JS",
                 guard_seconds);
  }

  static std::string error_box() {
    return js_ok("const e = document.getElementById('error'); return e.hidden ? null : e.textContent;");
  }

  // Clicks `button` and waits for the dialog to be shown.
  static void click_open(const char* button) {
    int before = g_dialog->shows;
    js_ok(std::string("document.getElementById('") + button + "').click(); return 0;");
    spin_until([&] { return g_dialog->shows == before + 1; }, "dialog shown from the page");
  }
};

TEST_F(ShellFront, StartScreenIsUpAndTheEngineLoadIsReported) {
  EXPECT_EQ(js_ok("return document.getElementById('splash').hidden;"), "false");
  EXPECT_EQ(text_of("diag-shell"), "\"desktop-wasm\"");
  if (engine_packaged()) {
    EXPECT_EQ(settled_status(), "\"待機中\"");
    EXPECT_EQ(error_box(), "null");
  } else {
    // No engine module: the start-up load fails visibly, and is retried by the next open.
    EXPECT_EQ(settled_status(), "\"失敗しました\"");
    EXPECT_EQ(js_ok("return document.getElementById('error').textContent.startsWith('wasm_init: ');"), "true");
  }
}

TEST_F(ShellFront, BothButtonsShareOneDialogAndACancelChangesNothing) {
  const std::string status = text_of("status"), input = text_of("diag-input");
  const std::string splash = js_ok("return document.getElementById('splash').hidden;");
  click_open("splash-open");
  EXPECT_EQ(g_dialog->last.title, "IFC ファイルを選択");
  ASSERT_EQ(g_dialog->last.filters.size(), 1u);
  EXPECT_EQ(g_dialog->last.filters[0].name, "IFC (STEP Physical File)");
  EXPECT_EQ(g_dialog->last.filters[0].extensions, (std::vector<std::string>{"ifc", "IFC"}));
  int shows = g_dialog->shows;
  js_ok("document.getElementById('open-button').click(); return 0;");
  EXPECT_EQ(js_ok("return window.quarnix.opener.dialogUp;"), "true");
  EXPECT_EQ(g_dialog->shows, shows);
  g_dialog->answer(std::nullopt);
  spin_until([] { return js_ok("return window.quarnix.opener.dialogUp;") == "false"; }, "dialog closed");
  EXPECT_EQ(text_of("status"), status);
  EXPECT_EQ(text_of("diag-input"), input);
  EXPECT_EQ(js_ok("return document.getElementById('splash').hidden;"), splash);
}

TEST_F(ShellFront, AFailedReadIsShownAsTheShellsFailure) {
  // The dialog answers with a file that is gone by the time it is read.
  click_open("open-button");
  g_dialog->answer(path("vanished.ifc"));
  EXPECT_EQ(settled_status(), "\"失敗しました\"");
  EXPECT_EQ(error_box(), quoted("native_open: " + forbidden_path_text(path("vanished.ifc")) + "\n\n" +
                                forbidden_path_text(path("vanished.ifc"))));
}

TEST_F(ShellFront, AChosenFileOpensUnderItsBaseNameAndACancelKeepsIt) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  const std::string file = sample_copy("synthetic-tower-1024p-8s.ifc", "picked tower.ifc");
  ASSERT_FALSE(file.empty());
  click_open("splash-open");
  g_dialog->answer(file);
  EXPECT_EQ(settled_status(), "\"読み込み完了\"") << error_box();
  EXPECT_EQ(js_ok("return document.getElementById('splash').hidden;"), "true");
  EXPECT_EQ(js_ok("return document.getElementById('diag-input').textContent.startsWith('picked tower.ifc — ');"),
            "true");
  EXPECT_GT(snapshot(340).colours, 32u) << "no model on screen";

  const std::string chunks = text_of("diag-chunks"), input = text_of("diag-input");
  click_open("open-button");
  g_dialog->answer(std::nullopt);
  spin_until([] { return js_ok("return window.quarnix.opener.dialogUp;") == "false"; }, "dialog closed");
  EXPECT_EQ(text_of("status"), "\"読み込み完了\"");
  EXPECT_EQ(text_of("diag-chunks"), chunks);
  EXPECT_EQ(text_of("diag-input"), input);
}

TEST_F(ShellFront, ASampleFromThePickerLoads) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  js_ok(R"JS(
    const select = document.getElementById('fixture-select');
    select.value = 'wall-opening-window';
    select.dispatchEvent(new Event('change'));
    return 0;)JS");
  EXPECT_EQ(settled_status(), "\"読み込み完了\"") << error_box();
  EXPECT_EQ(js_ok("return document.getElementById('splash').hidden;"), "true");
  EXPECT_GT(snapshot(340).colours, 32u) << "no model on screen";
}

// Figures, not checks: run with --gtest_also_run_disabled_tests --gtest_filter='*Figures*'.
TEST_F(ShellFront, DISABLED_Figures) {
  if (!engine_packaged()) GTEST_SKIP() << "no engine module packaged";
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

  // Start-up: a second window, from creation to its start screen drawn.
  {
    auto t0 = Clock::now();
    ScriptedDialog dialog;
    Shell second(nullptr, dialog);
    bool loaded = false;
    g_signal_connect(second.view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                       if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    spin_until([&] { return loaded; }, "second window loaded");
    Shell* first = g_shell;
    g_shell = &second;
    js_ok("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
          " return document.getElementById('splash').hidden;");
    g_shell = first;
    std::printf("figure: start-up to start screen: %.0f ms\n", ms(Clock::now() - t0));
    g_signal_handlers_disconnect_by_data(second.view(), &loaded);
  }

  const std::string file = sample_copy("synthetic-office-10018p-16s.ifc", "office.ifc");
  ASSERT_FALSE(file.empty());
  click_open("open-button");
  auto t0 = Clock::now();
  g_dialog->answer(file);
  std::string status = settled_status(900);
  std::printf("figure: synthetic office, dialog answer to %s: %.0f ms\n", status.c_str(),
              ms(Clock::now() - t0));
  std::printf("figure: diagnostics: chunks %s, vertices %s, triangles %s, open_ifc %s, wasm memory %s\n",
              text_of("diag-chunks").c_str(), text_of("diag-vertices").c_str(),
              text_of("diag-triangles").c_str(), text_of("diag-open").c_str(),
              text_of("diag-linear-bytes").c_str());
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: cannot open a display\n", std::string(kStartFailure).c_str());
    return 1;
  }
  ScriptedDialog dialog;
  g_dialog = &dialog;
  auto shell = std::make_unique<Shell>(nullptr, dialog);
  g_shell = shell.get();
  bool loaded = false;
  g_signal_connect(shell->view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  spin_until([&] { return loaded; }, "page loaded");
  int status = RUN_ALL_TESTS();
  g_signal_handlers_disconnect_by_data(shell->view(), &loaded);
  shell.reset();
  return status;
}
