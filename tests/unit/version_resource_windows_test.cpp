// linkweft.exe's version information read back the way Explorer's Properties
// read it. The executable lies beside this test program.
#include "platform/exe_dir.h"
#include "version.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// Asks for the size first, then reads the whole block into a buffer of that size. Either step
// failing gives an empty vector, which the caller must rule out before it queries the block.
std::vector<char> versionBlock(const std::wstring& file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return {};
  return block;
}

// Looks up one named string. The pointer that comes back lies inside block, so the text is copied
// into the result. A missing entry reads as "<missing>", which matches no expected value and shows
// clearly in a failure.
std::wstring stringValue(std::vector<char>& block, const std::wstring& name) {
  void* value = nullptr;
  UINT length = 0;
  // The path names one language and code page, so strings stored under another pair would not be
  // found.
  const std::wstring path = L"\\StringFileInfo\\040904B0\\" + name;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr) return L"<missing>";
  return static_cast<const wchar_t*>(value);
}

// Widens byte by byte, which is right only for ASCII such as a version's digits and dots.
std::wstring wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

TEST(VersionResource, NamesTheProgramItsMakerAndItsVersion) {
  const std::wstring exe = (exeDir() / "linkweft.exe").wstring();
  std::vector<char> block = versionBlock(exe);
  ASSERT_FALSE(block.empty()) << "no version information in linkweft.exe";

  const std::wstring version = wide(linkweftVersion);
  const std::pair<const wchar_t*, std::wstring> expected[] = {
      {L"ProductName", L"LinkWeft"},
      {L"FileDescription", L"LinkWeft network-quality tool for players"},
      {L"FileVersion", version},
      {L"ProductVersion", version},
      {L"OriginalFilename", L"linkweft.exe"},
      {L"InternalName", L"linkweft"},
      {L"CompanyName", L"OSPRELL"},
      {L"LegalCopyright", L"\u00a9 2026 OSPRELL"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(stringValue(block, name), value) << name;

  // The numbers Windows compares versions by, major.minor.patch.0.
  void* fixed = nullptr;
  UINT length = 0;
  // The root path yields the fixed block of numbers instead of a string; its length is checked
  // before the cast relies on it.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto& info = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
  // Each 32-bit field packs two numbers: 1.2.3 is stored as 0x00010002 and 0x00030000.
  const std::wstring numbers = std::to_wstring(HIWORD(info.dwFileVersionMS)) + L"." +
                               std::to_wstring(LOWORD(info.dwFileVersionMS)) + L"." +
                               std::to_wstring(HIWORD(info.dwFileVersionLS));
  // The text must be exactly three plain numbers joined by dots; a suffix in linkweftVersion would
  // fail here.
  EXPECT_EQ(numbers, version);
  EXPECT_EQ(LOWORD(info.dwFileVersionLS), 0);
  EXPECT_EQ(info.dwProductVersionMS, info.dwFileVersionMS);
  EXPECT_EQ(info.dwProductVersionLS, info.dwFileVersionLS);
  EXPECT_EQ(info.dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
