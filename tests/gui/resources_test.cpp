// What update.exe carries besides its code: the version record, the icon,
// the manifest; and that it is one windowed file with no DLL of ours beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "ui_driver.h"

namespace {

// Looked up in the test program's own folder, whatever the current folder is. Both fixtures and
// both ProgramFile tests read this one file and only read it, so they can run in any order.
std::wstring Exe() { return ui::OwnFolder() + L"update.exe"; }

// Holds the whole version record in memory for one test. SetUp fills data_, and Query then hands
// out pointers into it.
class VersionRecord : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test queries an empty buffer.
  void SetUp() override {
    DWORD size = GetFileVersionInfoSizeW(Exe().c_str(), nullptr);
    ASSERT_GT(size, 0u) << "no version record";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(Exe().c_str(), 0, size, data_.data()));
  }
  // False when the value is absent.
  bool Query(const std::wstring& path, void** value, UINT* length) {
    // The value is not copied: the pointer leads into data_ and holds only while data_ is neither
    // resized nor destroyed. The length counts bytes for the fixed part and the translation list,
    // but characters for a string.
    return VerQueryValueW(data_.data(), path.c_str(), value, length) != FALSE;
  }

  std::vector<char> data_;
};

TEST_F(VersionRecord, FixedPart) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(Query(L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word is the major number and the low word the minor one: 0x00010000 is 1.0, and with
  // the zero low half below the whole version is 1.0.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionRecord, OneFinnishTranslationInCodePage1252) {
  WORD* pairs = nullptr;
  UINT length = 0;
  ASSERT_TRUE(Query(L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pairs), &length));
  // One translation is two WORDs, a language and a code page, so 4 bytes means exactly one pair.
  // It is fatal because both words are read next.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(pairs[0], 0x040B);
  EXPECT_EQ(pairs[1], 1252);
}

TEST_F(VersionRecord, StringTable) {
  struct Field {
    const wchar_t* name;
    const wchar_t* value;  // null: any non-empty text
  };
  // An empty text here still demands that the field exists: the query below must succeed before
  // the value is compared.
  const Field fields[] = {
      {L"CompanyName", nullptr},       {L"FileDescription", L"Visakone päivitys"},
      {L"FileVersion", L"1.0"},        {L"InternalName", L""},
      {L"LegalCopyright", L""},        {L"LegalTrademarks", L""},
      {L"OriginalFilename", L""},      {L"ProductName", L""},
      {L"ProductVersion", L"1.0.0.0"}, {L"Comments", L""},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(testing::Message() << std::string(f.name, f.name + wcslen(f.name)));
    wchar_t* text = nullptr;
    UINT length = 0;
    // The table's key is the translation pair in hexadecimal: language 040B, then code page 1252,
    // which is 04E4. Changing either in the program changes this path too.
    ASSERT_TRUE(Query(std::wstring(L"\\StringFileInfo\\040B04E4\\") + f.name,
                      reinterpret_cast<void**>(&text), &length))
        << "field missing";
    // A field without text may come back with length 0, so the pointer is read only when there is
    // something to read.
    std::wstring value = length > 0 && text != nullptr ? std::wstring(text) : std::wstring();
    if (f.value == nullptr) {
      EXPECT_FALSE(value.empty());
    } else {
      EXPECT_EQ(value, f.value);
    }
  }
}

class ProgramImage : public testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data: none of the program's code runs and its imports are not loaded, yet the
    // resource functions accept the handle.
    module_ = LoadLibraryExW(Exe().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even after SetUp has failed, hence the check for null.
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Copies the resource with its stated size, so zero bytes inside an icon survive. A missing
  // resource gives an empty string, which the callers catch by asserting the size first.
  std::string Resource(LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return std::string(bytes, SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  // A name may be a plain number in place of a pointer, and reading that as text would crash. The
  // string then stays empty and the caller's comparison fails.
  if (!IS_INTRESOURCE(name)) *reinterpret_cast<std::wstring*>(param) = name;
  return FALSE;  // the first one only
}

#pragma pack(push, 2)
// Mirrors one entry of an icon group as stored in the file: 4 + 4 + 4 + 2 = 14 bytes. Without the
// packing to 2 the compiler would pad it to 16, and both the size check and the copy would go
// wrong.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ProgramImage, MainIconIsTheFirstIconAndOne32By32ImageIn16Colours) {
  std::wstring first;
  EnumResourceNamesW(module_, RT_GROUP_ICON, FirstName, reinterpret_cast<LONG_PTR>(&first));
  EXPECT_EQ(first, L"MAINICON");

  std::string group = Resource(L"MAINICON", RT_GROUP_ICON);
  // The group starts with three WORDs (reserved, type, count), so one image makes 6 + 14 = 20
  // bytes.
  ASSERT_EQ(group.size(), 6 + sizeof(GroupIconEntry));
  const WORD* header = reinterpret_cast<const WORD*>(group.data());
  EXPECT_EQ(header[1], 1) << "icon type";
  ASSERT_EQ(header[2], 1) << "one image";
  GroupIconEntry entry;
  memcpy(&entry, group.data() + 6, sizeof entry);
  EXPECT_EQ(entry.width, 32);
  EXPECT_EQ(entry.height, 32);
  EXPECT_EQ(entry.colours, 16);

  // The group only describes the image; its pixels are a separate resource, found by the id in the
  // entry.
  std::string image = Resource(MAKEINTRESOURCEW(entry.id), RT_ICON);
  ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER bitmap;
  memcpy(&bitmap, image.data(), sizeof bitmap);
  EXPECT_EQ(bitmap.biWidth, 32);
  // An icon's bitmap states double height: 32 rows of colour and 32 rows of mask. The 4 bits a
  // pixel below give the 16 colours.
  EXPECT_EQ(bitmap.biHeight, 64) << "picture and mask";
  EXPECT_EQ(bitmap.biBitCount, 4);
}

TEST_F(ProgramImage, ManifestAsksForCommonControlsAndDpiAwarenessButNoExecutionLevel) {
  // Id 1 is where Windows looks for the manifest of an executable.
  std::string manifest = Resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_FALSE(manifest.empty());
  for (const char* wanted :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", ">true</dpiAware>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"}) {
    // Plain text search, so another quoting or spacing in the manifest fails here even if its
    // meaning is the same.
    EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
  }
  EXPECT_EQ(manifest.find("requestedExecutionLevel"), std::string::npos);
}

// The DLL names in an image's import table, in lower case; empty when the
// table cannot be read.
std::vector<std::string> ImportedDlls(const std::string& bytes, LONG nt_offset,
                                      const IMAGE_NT_HEADERS& nt) {
  std::vector<std::string> names;
  // The section headers follow the optional header, whose length is taken from the file header and
  // not from the structure's size.
  const size_t sections =
      nt_offset + offsetof(IMAGE_NT_HEADERS, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  // Turns an address in the loaded image into a place in the file. With a section at 0x1000
  // holding 0x400 bytes stored from 0x600, address 0x1010 gives 0x610, while 0x1500 lies in no
  // stored data and gives npos.
  auto file_offset = [&](DWORD rva) -> size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER s;
      if (sections + (i + 1) * sizeof s > bytes.size()) break;
      memcpy(&s, bytes.data() + sections + i * sizeof s, sizeof s);
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    return std::string::npos;
  };
  // An image without imports has address 0 here, which is below its sections, so the result is
  // npos and the list stays empty.
  size_t at =
      file_offset(nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
  // The table carries no count: it ends at an entry whose Name is 0. The bound on the file's size
  // stops the walk if that entry never comes.
  for (IMAGE_IMPORT_DESCRIPTOR entry; at != std::string::npos && at + sizeof entry <= bytes.size();
       at += sizeof entry) {
    memcpy(&entry, bytes.data() + at, sizeof entry);
    if (entry.Name == 0) break;
    size_t name = file_offset(entry.Name);
    if (name == std::string::npos) break;
    std::string dll = bytes.substr(name, bytes.find('\0', name) - name);
    // Import tables spell names in either case, and the callers compare in lower case. The cast
    // keeps tolower from getting a negative value.
    for (char& c : dll) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    names.push_back(dll);
  }
  return names;
}

TEST(ProgramFile, IsAWindowedProgramThatNeedsNoRuntimeDll) {
  std::string bytes = ui::ReadFileBytes(Exe()).value_or("");
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  memcpy(&dos, bytes.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  // This structure has the word size of the test program, so update.exe must be built for the same
  // one; otherwise the data directories would be read from the wrong offsets.
  IMAGE_NT_HEADERS nt;
  ASSERT_LE(dos.e_lfanew + sizeof nt, bytes.size());
  memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI) << "no console";
  // What the loader must find, not every string in the file: the 32-bit
  // runtime start-up names libgcc's DLL only to look for one already loaded.
  std::vector<std::string> dlls = ImportedDlls(bytes, dos.e_lfanew, nt);
  // Nearly a check of the reader itself: with an empty list the loop below would pass without
  // having looked at anything.
  EXPECT_NE(std::find(dlls.begin(), dlls.end(), "kernel32.dll"), dlls.end())
      << "import table not read";
  for (const std::string& dll : dlls) {
    for (const char* runtime : {"libstdc++", "libgcc_s_", "libwinpthread"}) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // "libgcc_s_dw2-1.dll" is caught whatever follows the prefix.
      EXPECT_NE(dll.rfind(runtime, 0), 0u) << dll;
    }
  }
}

// Started elevated from a Downloads folder, the program must not load a DLL
// planted beside it before its first line runs: it imports only DLLs that
// Windows always takes from its system folder (known DLLs since Vista), and
// the common controls, which the manifest takes side by side.
TEST(ProgramFile, ImportsOnlyDllsWindowsTakesFromItsSystemFolder) {
  std::string bytes = ui::ReadFileBytes(Exe()).value_or("");
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  memcpy(&dos, bytes.data(), sizeof dos);
  IMAGE_NT_HEADERS nt;
  ASSERT_LE(dos.e_lfanew + sizeof nt, bytes.size());
  memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  const std::vector<std::string> dlls = ImportedDlls(bytes, dos.e_lfanew, nt);
  ASSERT_FALSE(dlls.empty()) << "import table not read";
  static const char* const kFromSystemFolder[] = {
      "kernel32.dll", "user32.dll",   "gdi32.dll",   "advapi32.dll", "ole32.dll",
      "oleaut32.dll", "shell32.dll",  "shlwapi.dll", "comdlg32.dll", "msvcrt.dll",
      "rpcrt4.dll",   "comctl32.dll",  // side by side, through the manifest
  };
  for (const std::string& dll : dlls) {
    // Whole names are compared, so an entry added to the list must be in lower case and include
    // ".dll".
    EXPECT_NE(std::find(std::begin(kFromSystemFolder), std::end(kFromSystemFolder), dll),
              std::end(kFromSystemFolder))
        << dll << " could be taken from the program's folder";
  }
  // A DLL loaded later by name is searched for only in the system folder,
  // but none is delay-loaded either.
  EXPECT_EQ(nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size, 0u);
}

}  // namespace
