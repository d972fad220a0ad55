// The picture files of `plot` and `rl-dist -o`: the file's type from its
// name, the options of the picture (-o, --title, --width, --height), and the
// writing of an SVG text as SVG, or rendered to PNG or PDF.
//
// The type follows the name's suffix, in either case: .svg is the SVG text
// itself (and "-", standard output, too), .png a raster image of
// width x height pixels, .pdf a page of width x height points; each drawn
// from the same SVG by librsvg on cairo, in the renderer module
// (render/picture_renderer.h) that is loaded for them alone. A build without
// the renderer (ZOBEKRUN_PLOT_RENDER=OFF, or librsvg and cairo not found;
// the Windows build) writes SVG only and refuses the other two. The picture
// is made whole in memory first, so a failure writes nothing; a write that
// fails part way removes the regular file it had begun.
#pragma once

#include <string>
#include <vector>

#include "host/cli/options.h"

namespace zbk::cli {

enum class picture_type { SVG, PNG, PDF };

// The picture's size, in pixels (points for PDF).
inline constexpr int PICTURE_DEFAULT_WIDTH = 800;
inline constexpr int PICTURE_DEFAULT_HEIGHT = 500;
inline constexpr int PICTURE_MIN_WIDTH = 480;
inline constexpr int PICTURE_MAX_WIDTH = 4000;
inline constexpr int PICTURE_MIN_HEIGHT = 320;
inline constexpr int PICTURE_MAX_HEIGHT = 4000;

struct picture_options {
  const char* output = nullptr;  // -o FILE; "-" standard output
  const char* title = nullptr;   // --title TEXT; null: the command's own
  int width = PICTURE_DEFAULT_WIDTH;
  int height = PICTURE_DEFAULT_HEIGHT;
  bool shaped = false;  // --title, --width or --height given
};

// The options --title, --width and --height on `p`, and with `with_output`
// -o before them.
std::vector<cli_option> picture_option_entries(picture_options& p, bool with_output);

// Their usage lines (-o with PICTURE_OUTPUT_HELP).
extern const char* const PICTURE_OUTPUT_HELP;
extern const char* const PICTURE_OPTIONS_HELP;

// True when this build renders PNG and PDF.
bool picture_renderer_built();

// The type of the picture `name` asks for. False after saying on standard
// error, as "zobekrun COMMAND: ...", that the suffix is none of .svg, .png
// and .pdf, or that this build writes SVG only (a usage error: exit 2).
bool picture_type_of(const char* command, const char* name, picture_type* type);

// Writes `svg` (a picture of p.width x p.height user units) to p.output as
// `type`. Returns 0, or 1 after saying on standard error why the file could
// not be made (nothing of it is left behind).
int write_picture(const char* command, const picture_options& p, picture_type type, const std::string& svg);

// The rendering alone: `svg` as PNG or PDF bytes into `bytes`; false with
// the reason in `why` (also for a build without the renderer).
bool render_picture(const std::string& svg, picture_type type, int width, int height, std::string& bytes,
                    std::string& why);

}  // namespace zbk::cli
