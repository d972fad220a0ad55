// UTF-8 and UTF-16 (the wide-character interfaces' encoding) into each
// other; ill-formed input gives the replacement character, as the system's
// conversions do.
#pragma once

#include <string>
#include <string_view>

namespace zbk::host {

std::string utf8_from_wide(std::wstring_view text);
std::wstring wide_from_utf8(std::string_view text);

}  // namespace zbk::host
