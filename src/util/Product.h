#pragma once

// Who makes the program and what it is called: the names its settings, data folders, log
// and documents go under.
inline constexpr const char* kMakerName = "Tarnwell";
inline constexpr const char* kProductName = "Corvala";
inline constexpr const char* kProgramVersion = CORVALA_VERSION;
inline constexpr const char* kProductPage = "https://www.tarnwell.com/corvala/";
inline constexpr const char* kSupportAddress = "support@tarnwell.com";
// The desktop entry's id (reverse DNS, from the maker's domain), which also names the icon
// and the AppStream component.
inline constexpr const char* kDesktopEntryId = "com.tarnwell.Corvala";
