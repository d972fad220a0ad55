// The identity records as constant-initialised static data. Nothing here
// runs at load time: every object is constinit, and the pointers are filled
// in by the loader's relocations.
#include "module/records.h"

#include "module/catalogue.h"
#include "zobekrun_identity.h"

namespace zbk {

namespace {

template <size_t N>
consteval size_t text_length(const char (&)[N]) {
  return N - 1;
}

// A tag followed by blanks up to `Width` characters, NUL-terminated.
template <size_t Width>
struct padded_text {
  char text[Width + 1];
};

template <size_t Width, size_t N>
consteval padded_text<Width> tag_with_blanks(const char (&tag)[N]) {
  static_assert(N - 1 <= Width);
  padded_text<Width> out{};
  for (size_t i = 0; i < Width; ++i) out.text[i] = i < N - 1 ? tag[i] : ' ';
  out.text[Width] = '\0';
  return out;
}

// The build checks the values' forms; their lengths are checked again here,
// beside the fields they fill.
static_assert(text_length(ZBK_ID_SHORT_RELEASE) == 4);
static_assert(text_length(ZBK_ID_DESIGNATION) == 10);
static_assert(text_length(ZBK_ID_LONG_RELEASE) == 16);
static_assert(text_length(ZBK_ID_BUILD_DATE) == 11);
static_assert(text_length(ZBK_ID_RELEASE_ID) == 18);
static_assert(text_length(ZBK_ID_BUILD_TREE) == 14);
static_assert(text_length(ZBK_ID_PRODUCT_FAMILY) == 2);
static_assert(text_length(ZBK_ID_OPAQUE_7) == 7);
static_assert(text_length(ZBK_ID_OPAQUE_19) == 19);
static_assert(text_length(ZBK_ID_OPAQUE_26) == 26);
static_assert(text_length(ZBK_ID_PLATFORM) == 5);
static_assert(text_length(ZBK_ID_BUILD_STAMP) == 28);
static_assert(text_length(ZBK_ID_IMAGE_LEVEL) == 3);

constinit const char copyright_notice[] = ZBK_ID_COPYRIGHT;
constinit const char release_id[] = ZBK_ID_RELEASE_ID;
constinit const char build_tree[] = ZBK_ID_BUILD_TREE;
constinit const char empty_text[] = "";
constinit const char product_family[] = ZBK_ID_PRODUCT_FAMILY;
constinit const char opaque_7[] = ZBK_ID_OPAQUE_7;
constinit const char opaque_19[] = ZBK_ID_OPAQUE_19;
constinit const char version_word[] = "version";
constinit const char separator[] = "::";
constinit const char opaque_26[] = ZBK_ID_OPAQUE_26;
constinit const char platform_code[] = ZBK_ID_PLATFORM;
constinit const char build_stamp[] = ZBK_ID_BUILD_STAMP;

// Tags with an empty value of fixed width, in writable data: the host may
// fill the value in place. The module never reads them.
constinit padded_text<65> hotfix_field = tag_with_blanks<65>("ZEL_VERSION_HOTFIX_NUMBER=");
constinit padded_text<65> description_field = tag_with_blanks<65>("VERCON_IMAGE_DESCRIPTION=");

constinit const module_record zobekrun_record = {
    0,                   // field_0
    0xFFFF,              // field_2
    1024,                // field_4
    1024,                // field_8
    ZBK_ID_MODULE_NAME,  // name
    &catalogue_query,    // catalogue
    1,                   // field_32
    9683,                // field_36
    260091,              // field_40
    15,                  // field_44
};

constinit const module_record* const module_list[] = {&zobekrun_record, nullptr};

}  // namespace

constinit const image_information image_info = {
    "ZEL_Image_Information=",  // tag
    IMAGE_MAGIC,               // magic
    8,                         // field_28
    ZBK_ID_SHORT_RELEASE,      // short_release
    ZBK_ID_LONG_RELEASE,       // long_release
    ZBK_ID_BUILD_DATE,         // build_date
    module_list,               // module_list
    copyright_notice,          // copyright
    ZBK_ID_IMAGE_LEVEL,        // level
};

constinit const version_record version_info = {
    release_id,              // slot 0
    build_tree,              // slot 1
    empty_text,              // slot 2
    ZBK_ID_BUILD_TIME,       // slot 3
    product_family,          // slot 4
    opaque_7,                // slot 5
    product_family,          // slot 6
    opaque_19,               // slot 7
    empty_text,              // slot 8
    version_word,            // slot 9
    separator,               // slot 10
    empty_text,              // slot 11
    hotfix_field.text,       // slot 12
    opaque_26,               // slot 13
    description_field.text,  // slot 14
    platform_code,           // slot 15
    build_stamp,             // slot 16
    {},                      // slots 17 .. 25
};

}  // namespace zbk
