// The host interface as a C++ host sees it (built as C++17 and as C++20):
// the header compiles on its own, and the names in namespace zbk are the C
// types and values themselves, so C and C++ hosts share one layout.
// Compiled, not run.
#include "zobekrun/host_abi.h"

#include <type_traits>

namespace {

static_assert(std::is_same_v<zbk::host_context, zbk_host_context>);
static_assert(std::is_same_v<zbk::host_allocator, zbk_host_allocator>);
static_assert(std::is_same_v<zbk::host_service_fn, zbk_host_service_fn>);
static_assert(std::is_same_v<zbk::host_math_error_record, zbk_host_math_error_record>);
static_assert(std::is_same_v<zbk::image_information, zbk_image_information>);
static_assert(std::is_same_v<zbk::module_record, zbk_module_record>);
static_assert(std::is_same_v<zbk::version_record, zbk_version_record>);
static_assert(std::is_same_v<zbk::function_descriptor, zbk_function_descriptor>);
static_assert(std::is_same_v<zbk::descriptor_block, zbk_descriptor_block>);
static_assert(std::is_same_v<zbk::call_frame, zbk_call_frame>);
static_assert(std::is_same_v<zbk::argument_slot, zbk_argument_slot>);
static_assert(std::is_same_v<zbk::catalogue_function, zbk_catalogue_function>);
static_assert(std::is_same_v<zbk::mcn_main_fn, zbk_mcn_main_fn>);

// The records are plain data a host may copy byte for byte.
static_assert(std::is_trivially_copyable_v<zbk::host_context> && std::is_standard_layout_v<zbk::host_context>);
static_assert(std::is_trivially_copyable_v<zbk::version_record> && std::is_standard_layout_v<zbk::version_record>);
static_assert(std::is_trivially_copyable_v<zbk::call_frame> && std::is_standard_layout_v<zbk::call_frame>);

// The values: the numbers a host relies on, spelled out once more here.
static_assert(zbk::RC_OK == 0 && zbk::RC_MISSING == 0x1D801 && zbk::RC_INVALID_ARG == 0x1D804);
static_assert(zbk::ARG_INVALID == 0x01);
static_assert(zbk::call_frame_size(3) == 88);
static_assert(zbk::CATALOGUE_QUERY_DESCRIPTORS == 1 && zbk::CATALOGUE_QUERY_ENTRIES == 2);
static_assert(zbk::HOST_GROUP_ERROR == 39 && zbk::HOST_ENTRY_ERROR == 4);
static_assert(zbk::HOST_GROUP_MATH_ERROR == 1 && zbk::HOST_ENTRY_MATH_ERROR == 2);
static_assert(zbk::HOST_ALLOC_FLAGS == 0x2006 && zbk::HOST_ERROR_NO_MEMORY == 1016);
static_assert(zbk::IMAGE_MAGIC == 0xB0BDEBED && sizeof zbk::IMAGE_TAG == 23);
static_assert(zbk::MISSING_ORDINARY == 0xFFFFD10000000000);

}  // namespace
