#pragma once
// The product's identity texts: the application title (also the per-user
// profile's application name), the maker key of the profile, and the version
// text shown in the title bar, written into log file headers and printed in
// report footers. The bottom layer: any module may include it.

#include <string_view>

namespace kb70 {

inline constexpr std::string_view kApplicationTitle = "ZO_Zivareriz";
inline constexpr std::string_view kOrganisationName = "Varnholt";
inline constexpr std::string_view kVersionText = "VA_Zodararer 1.0.1";

}  // namespace kb70
