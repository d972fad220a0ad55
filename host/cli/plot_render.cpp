/*
 * Turns an SVG text into the bytes of a picture file and delivers them to a file or to standard
 * output. The option callbacks fill a picture_options while the command line is read, and
 * picture_type_of then settles the type from the output name, so a name of no known type can be
 * refused before any drawing. write_picture has render_picture make all the bytes in memory and
 * opens the output after that, so a failed rendering leaves an existing file as it was. PNG and
 * PDF pass through a C function taken from a shared library that is looked up when first needed.
 */
#include "host/cli/plot_render.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/cli/number_text.h"
#include "host/cli/render/picture_renderer.h"
#include "host/dynlib.h"
#include "host/system_io.h"
#include "zobekrun_build_info.h"

namespace zbk::cli {

namespace {

// A size in [lo, hi] into `size`, and the picture's size marked given.
bool take_size(const char* value, int lo, int hi, picture_options* p, int* size) {
  // strtol reports trouble in three ways, and each is tested: no digits at all (end == value),
  // text after the number ("800px" stops at 'p'), and overflow through errno, which is zeroed
  // first because a success leaves it alone. The range is compared as a long, before the narrowing
  // to int.
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
  *size = static_cast<int>(v);
  // Reached after the value has passed, so a refused one changes neither the size nor the mark.
  p->shaped = true;
  return true;
}

bool take_width(const char* value, void* target) {
  auto* p = static_cast<picture_options*>(target);
  return take_size(value, PICTURE_MIN_WIDTH, PICTURE_MAX_WIDTH, p, &p->width);
}
bool take_height(const char* value, void* target) {
  auto* p = static_cast<picture_options*>(target);
  return take_size(value, PICTURE_MIN_HEIGHT, PICTURE_MAX_HEIGHT, p, &p->height);
}

bool take_title(const char* value, void* target) {
  auto* p = static_cast<picture_options*>(target);
  // The pointer is kept, not a copy of the text: the argument must outlive the options.
  p->title = value;
  p->shaped = true;
  return true;
}

// The ranges as the help and the messages give them.
static_assert(PICTURE_MIN_WIDTH == 480 && PICTURE_MAX_WIDTH == 4000 && PICTURE_MIN_HEIGHT == 320 &&
              PICTURE_MAX_HEIGHT == 4000 && PICTURE_DEFAULT_WIDTH == 800 && PICTURE_DEFAULT_HEIGHT == 500);

// The size must be strictly greater, so a name that is nothing but ".svg" has no type; the same
// test keeps the subtraction in substr from wrapping below zero.
bool ends_with(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && equals_ignoring_case(name.substr(name.size() - suffix.size()), suffix);
}

#if ZBK_PLOT_RENDER

// The renderer module: found as the module is (module_locator.h), in the
// installed library directory relative to the program, then beside the
// program in the build tree; loaded once, at the first picture that needs
// it, and kept for the process's life.
picture_renderer_function load_renderer(std::string& why) {
  static picture_renderer_function loaded = nullptr;
  // Success alone is remembered: after a failure the pointer is still null, and the next call
  // searches and reports again.
  if (loaded != nullptr) return loaded;
  namespace fs = std::filesystem;
  const std::string program = host::executable_path();
  if (program.empty()) {
    why = "the PNG and PDF renderer is not found: the program's own location is unknown";
    return nullptr;
  }
  const fs::path dir = host::utf8_path(program).parent_path();
  const fs::path installed = (dir / ZBK_MODULE_DIR_FROM_BIN / PICTURE_RENDERER_FILE_NAME).lexically_normal();
  const fs::path beside = dir / PICTURE_RENDERER_FILE_NAME;
  std::error_code ec;
  // With an error_code is_regular_file answers false where it would otherwise throw, so an
  // unreadable directory counts as no file. The test below then covers whichever path was chosen.
  const fs::path path = fs::is_regular_file(installed, ec) ? installed : beside;
  if (!fs::is_regular_file(path, ec)) {
    why = "the PNG and PDF renderer is not installed: no file at " + host::path_utf8(installed) + " or " +
          host::path_utf8(beside);
    return nullptr;
  }
  const std::string name = host::path_utf8(path);
  std::string error;
  host::dynlib lib;
  // The file check comes first and, when it fails, the || skips the loading; either call leaves
  // its reason in `error`.
  if (!host::dynlib_check_file(name, error) || !host::dynlib_open(lib, name, error)) {
    why = "cannot load the PNG and PDF renderer " + escaped_text(name) + ": " + error;
    return nullptr;
  }
  loaded = reinterpret_cast<picture_renderer_function>(host::dynlib_symbol(lib, PICTURE_RENDERER_SYMBOL));
  if (loaded == nullptr) {
    // The library is closed here because nothing of it is in use. After a success it must stay
    // open, since the returned pointer leads into its code.
    host::dynlib_close(lib);
    why = "the PNG and PDF renderer " + escaped_text(name) + " has no " + PICTURE_RENDERER_SYMBOL;
  }
  return loaded;
}

// The renderer's writer: the bytes appended to a std::string (nonzero, which
// stops the renderer, when memory runs out: no exception crosses into C).
int append_bytes(void* context, const unsigned char* data, size_t size) {
  try {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
    return 0;
  } catch (...) {
    return 1;
  }
}

#endif

}  // namespace

const char* const PICTURE_OUTPUT_HELP =
    "  -o FILE         the picture to write: FILE.svg, FILE.png (pixels) or\n"
    "                  FILE.pdf (points) by its suffix; - SVG on standard output\n";

const char* const PICTURE_OPTIONS_HELP =
    "  --title TEXT    the picture's title in place of the command's own\n"
    "  --width W       the picture's width, 480 to 4000 pixels (default 800; a PDF\n"
    "                  page is as many points wide)\n"
    "  --height H      the picture's height, 320 to 4000 pixels (default 500)\n";

// The entries hold pointers into `p`, which must therefore outlive the table. -o stores straight
// into p.output and so leaves p.shaped alone, while the other three get the whole of `p` in order
// to set it.
std::vector<cli_option> picture_option_entries(picture_options& p, bool with_output) {
  std::vector<cli_option> t;
  if (with_output) t.push_back({"-o", nullptr, false, take_text, &p.output, "a file name"});
  t.push_back({"--title", nullptr, false, take_title, &p, "a text"});
  t.push_back({"--width", nullptr, false, take_width, &p, "a whole number of pixels from 480 to 4000"});
  t.push_back({"--height", nullptr, false, take_height, &p, "a whole number of pixels from 320 to 4000"});
  return t;
}

bool picture_renderer_built() { return ZBK_PLOT_RENDER != 0; }

// `*type` is written on success alone. "a.PNG" gives PNG, as the suffix is compared without regard
// to case.
bool picture_type_of(const char* command, const char* name, picture_type* type) {
  const std::string_view n = name;
  if (n == "-" || ends_with(n, ".svg")) {
    *type = picture_type::SVG;
    return true;
  }
  const bool png = ends_with(n, ".png"), pdf = ends_with(n, ".pdf");
  if (!png && !pdf) {
    std::fprintf(stderr,
                 "zobekrun %s: -o %s: the picture's type follows its suffix: .svg, .png or .pdf (- writes SVG to "
                 "standard output)\n",
                 command, escaped_text(n).c_str());
    return false;
  }
#if ZBK_PLOT_RENDER
  *type = png ? picture_type::PNG : picture_type::PDF;
  return true;
#else
  std::fprintf(stderr,
               "zobekrun %s: -o %s: this build writes SVG only (it was built without the PNG and PDF renderer, "
               "librsvg and cairo); give -o FILE.svg\n",
               command, escaped_text(n).c_str());
  return false;
#endif
}

bool render_picture(const std::string& svg, picture_type type, int width, int height, std::string& bytes,
                    std::string& why) {
  // append_bytes adds to what is there, so bytes of an earlier picture would otherwise precede
  // this one.
  bytes.clear();
  if (type == picture_type::SVG) {
    // The SVG text already has its size, so width and height play no part here.
    bytes = svg;
    return true;
  }
#if ZBK_PLOT_RENDER
  const picture_renderer_function render = load_renderer(why);
  if (render == nullptr) return false;
  char reason[512] = "";
  const int kind = type == picture_type::PNG ? PICTURE_RENDER_PNG : PICTURE_RENDER_PDF;
  if (render(svg.data(), svg.size(), kind, width, height, append_bytes, &bytes, reason, sizeof reason) != 0) {
    // The renderer may have delivered some bytes before it failed; a caller must not take them for
    // a picture.
    bytes.clear();
    why = reason[0] != '\0' ? reason : "the renderer failed";
    return false;
  }
  return true;
#else
  (void)width;
  (void)height;
  why = "this build writes SVG only";
  return false;
#endif
}

int write_picture(const char* command, const picture_options& p, picture_type type, const std::string& svg) {
  std::string bytes, why;
  const std::string name = escaped_text(p.output);
  // Must come before the open below: mode "wb" empties an existing file at once.
  if (!render_picture(svg, type, p.width, p.height, bytes, why)) {
    std::fprintf(stderr, "zobekrun %s: cannot draw %s: %s\n", command, name.c_str(), why.c_str());
    return 1;
  }
  if (std::strcmp(p.output, "-") == 0) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;  // the caller's finish_output tells of a failed write
  }
  FILE* out = host::open_file(p.output, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "zobekrun %s: cannot write %s: %s\n", command, name.c_str(), std::strerror(errno));
    return 1;
  }
  // The first error tells why: a write of the picture, its flush, or the close.
  errno = 0;
  // errno is zeroed before each call so that a stale value is not reported, and EIO stands in when
  // a call fails without setting it. A short count from fwrite is a failure too.
  int why_errno = std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ? (errno != 0 ? errno : EIO) : 0;
  errno = 0;
  // The flush, the error flag and the close are tried even after a failed write, but a reason
  // already found is kept: a full disk met by fwrite is not replaced by what fclose says.
  if (std::fflush(out) != 0 && why_errno == 0) why_errno = errno != 0 ? errno : EIO;
  if (std::ferror(out) != 0 && why_errno == 0) why_errno = EIO;
  errno = 0;
  if (std::fclose(out) != 0 && why_errno == 0) why_errno = errno != 0 ? errno : EIO;
  if (why_errno != 0) {
    // A regular file holds a part of the picture now: it goes (a device or
    // a pipe keeps what reached it).
    std::error_code ec;
    const std::filesystem::path path = host::utf8_path(p.output);
    // The stream is closed by now, and the error_code forms do not throw, so a failed removal does
    // not hide the message below.
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
    std::fprintf(stderr, "zobekrun %s: cannot write %s: %s\n", command, name.c_str(), std::strerror(why_errno));
    return 1;
  }
  return 0;
}

}  // namespace zbk::cli
