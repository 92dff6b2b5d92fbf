/* A host built against an installed MEPS: links the filter and the host
 * library, reads the header of the EPS file it is given and imports its
 * rows, and prints "WIDTH x HEIGHT, BITS bits, ROWS rows". */
#include <fcntl.h>
#include <meps/fltclipdata.h>
#include <meps/vmxflt.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

static uint8_t CountRow(void* data, int32_t index, int32_t zero, int32_t one, int32_t pixels,
                        int32_t bytes, int32_t percent, uint64_t context) {
  (void)data, (void)index, (void)zero, (void)pixels, (void)bytes, (void)percent;
  if (one == 1) ++*(int32_t*)(uintptr_t)context;
  return 1; /* also the start call's answer: go on */
}

static int Read(int fd, uint32_t size) {
  FLTCLIPDATA* record = FMCreateFltClipData();
  if (record == NULL) return 1;
  record->fileHandle = (void*)(intptr_t)fd;
  record->fileSize = size;
  int32_t rows = 0;
  int ok = FilterEntry(MsgReadHeader, record);
  if (ok) {
    record->rowCallback = CountRow;
    record->callbackContext = (uint64_t)(uintptr_t)&rows;
    ok = FilterEntry(MsgImport, record);
  }
  if (ok) {
    printf("%d x %d, %d bits, %d rows\n", record->width, record->height, record->bitsPerPixel,
           rows);
  } else {
    fprintf(stderr, "host: the filter failed with code %u\n", record->errorCode);
  }
  FilterEntry(MsgRelease, record);
  record->vtable->deletingDestructor(record, 1);
  return ok ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: host FILE.eps\n");
    return 2;
  }
  /* Descriptor 0 cannot go into the record; argv's file never gets it. */
  const int fd = open(argv[1], O_RDONLY);
  struct stat status;
  if (fd <= 0 || fstat(fd, &status) != 0) {
    perror(argv[1]);
    return 1;
  }
  const int result = Read(fd, (uint32_t)status.st_size);
  close(fd);
  return result;
}
