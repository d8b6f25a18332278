#pragma once

// The web addresses the link labels show and open.
inline constexpr const char* kProductPageAddress = "https://www.vantel.example/corvel";
inline constexpr const char* kMakerSiteAddress = "https://www.vantel.example";
