// Usage: meps_demo FILE.eps
// Loads libmeps.so from beside this program, asks for the header and the
// rows of FILE, and says what came back.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/fltclipdata.h"
#include "host/vmxflt.h"

namespace {

struct RowCount {
  int32_t rows = 0;
  int32_t lastPercent = 0;
};

// The start call passes 0 where a row call passes 1.
uint8_t CountRow(void* /*data*/, int32_t /*index*/, int32_t, int32_t one, int32_t, int32_t,
                 int32_t percent, uint64_t context) {
  // The context is the address of main's RowCount carried as an integer, so that object must live
  // until the import call returns.
  auto* count = reinterpret_cast<RowCount*>(context);
  // The start call gets past this test uncounted, so rows holds row calls alone.
  if (one == 1 && count != nullptr) {
    ++count->rows;
    count->lastPercent = percent;
  }
  return 1;
}

// Destruction goes through the record's own vtable, not through a delete expression here.
void DeleteRecord(FLTCLIPDATA* record) {
  record->vtable->deletingDestructor(record, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    // With two arguments this point is reached by --help alone, so the text goes to stdout with
    // status 0; a wrong count goes to stderr with 2.
    std::fprintf(argc == 2 ? stdout : stderr, "usage: %s FILE.eps\n", argv[0]);
    return argc == 2 ? 0 : 2;
  }
  std::error_code error;
  const std::filesystem::path input = argv[1];
  const auto size = std::filesystem::file_size(input, error);
  if (error) {
    std::fprintf(stderr, "meps_demo: cannot read %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }

  // The link names the running program itself, so the library is found whatever the working
  // directory or argv[0].
  const auto library =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "libmeps.so";
  // RTLD_NOW resolves the library's functions here, so a missing one fails the load and not a
  // later call.
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "meps_demo: cannot load the filter: %s\n", dlerror());
    return 1;
  }
  const auto entry = reinterpret_cast<FLTFILTERENTRY>(dlsym(module, "FilterEntry"));
  FLTCLIPDATA* record = FMCreateFltClipData();
  if (entry == nullptr || record == nullptr) {
    std::fprintf(stderr, "meps_demo: the filter or the host library is unusable\n");
    return 1;
  }

  // This string owns the characters passed below and lasts until main returns.
  const std::u16string name = std::filesystem::absolute(input).u16string();
  FLTCLIPDATA_SetFileName(record, name.c_str());
  record->fileSize = static_cast<uint32_t>(size);

  int status = 0;
  // The entry returns 0 for failure; the reason is then read from the record.
  if (entry(MsgReadHeader, record) == 0) {
    std::printf("%s: header not read (error code %u)\n", argv[1], record->errorCode);
    status = 1;
  } else {
    std::printf("%s: %d x %d pixels, %d bits per pixel, %d x %d pixels per km, palette of %u\n",
                argv[1], record->width, record->height, record->bitsPerPixel, record->xResolution,
                record->yResolution, record->paletteSize);
    RowCount count;
    // Callback and context must be in the record before MsgImport, which delivers the rows through
    // them.
    record->rowCallback = &CountRow;
    record->callbackContext = reinterpret_cast<uint64_t>(&count);
    const int32_t imported = entry(MsgImport, record);
    std::printf("import: %s, %d rows delivered\n", imported != 0 ? "complete" : "failed",
                count.rows);
    status = imported != 0 ? 0 : 1;
  }
  // Release runs after success and failure alike. It needs both the record and the loaded code, so
  // deleting and unloading come after it.
  entry(MsgRelease, record);
  DeleteRecord(record);
  dlclose(module);
  return status;
}
