#include "platform/system.h"

#include "platform/wide_text_windows.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

const char* platformName() { return "windows"; }

void useParentConsole() {
  // A file or a pipe given by whoever started the program: the C runtime
  // writes there already.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // The C runtime found no standard output at start; it gets the console now
  // (should that fail, there is nowhere to write anyway).
  static_cast<void>(std::freopen("CONOUT$", "w", stdout));
}

void useBinaryStandardStreams() {
  // Text mode would write every line feed as a carriage return and a line feed.
  for (FILE* stream : {stdout, stderr}) {
    const int descriptor = _fileno(stream);
    if (descriptor >= 0) _setmode(descriptor, _O_BINARY);
  }
}

void returnLargeBlocks() {}  // blocks past half a megabyte come from the system and go back to it

std::string hostName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
  name.resize(size);
  return narrow(name);
}

void exitProcess(int status) {
  std::fflush(stdout);
  std::_Exit(status);
}
