/* Reads each EPS file it is given through an installed libmeps-read and
 * writes into OUT_DIR, as binary Netpbm files, what `meps convert` writes of
 * it: the whole picture, a crop and a resample as PAM, the preview's picture
 * as PAM where the file has one, and a CMYK picture in sRGB through the
 * default profile as PPM. For each file written it prints a line: the file's
 * name, then the input and the options that make the same with
 * `meps convert`; for a request the library refuses as one the picture cannot
 * give, the same line after the word "refused". Rows are decoded a few bytes further apart than
 * they need, as a caller's own buffer may hold them. */
#include <meps/read.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { STRIDE_PADDING = 3 };

typedef struct Output {
  const char* dir;
  const char* input;
  char stem[256];
} Output;

static int Fail(const Output* out, const char* what, const meps_read_ctx* ctx) {
  fprintf(stderr, "read_examples: %s: %s: %s\n", out->input, what,
          ctx != NULL ? meps_read_message(ctx) : "out of memory");
  return 1;
}

static const char* TupleType(meps_read_kind kind) {
  switch (kind) {
    case MEPS_READ_KIND_BILEVEL:
      return "BLACKANDWHITE";
    case MEPS_READ_KIND_GREY:
      return "GRAYSCALE";
    case MEPS_READ_KIND_RGB:
      return "RGB";
    case MEPS_READ_KIND_RGBA:
      return "RGB_ALPHA";
    case MEPS_READ_KIND_CMYK:
      return "CMYK";
    default:
      return NULL;
  }
}

static int Channels(meps_read_kind kind) {
  return kind == MEPS_READ_KIND_RGB                                   ? 3
         : kind == MEPS_READ_KIND_RGBA || kind == MEPS_READ_KIND_CMYK ? 4
                                                                      : 1;
}

/* One row as the file holds it: a bilevel row's bits one byte a pixel, 1
 * white, as PAM wants them; other rows as they are. */
static void PutRow(FILE* file, const uint8_t* row, const meps_read_image* image) {
  if (image->kind != MEPS_READ_KIND_BILEVEL) {
    fwrite(row, 1, image->row_bytes, file);
    return;
  }
  for (int32_t x = 0; x < image->width; ++x) fputc((row[x / 8] >> (7 - x % 8)) & 1, file);
}

static int WriteNetpbm(const char* path, const meps_read_image* image, const uint8_t* pixels,
                       size_t stride, int ppm) {
  FILE* file = fopen(path, "wb");
  if (file == NULL) {
    perror(path);
    return 1;
  }
  if (ppm) {
    fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
  } else {
    fprintf(file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
            image->width, image->height, Channels(image->kind),
            image->kind == MEPS_READ_KIND_BILEVEL ? 1 : 255, TupleType(image->kind));
  }
  for (int32_t y = 0; y < image->height; ++y) PutRow(file, pixels + (size_t)y * stride, image);
  const int failed = ferror(file) | fclose(file);
  if (failed) perror(path);
  return failed != 0;
}

/* Decodes what the request asks into a buffer of its own and writes it as
 * OUT_DIR/STEM-NAME.EXT; prints the line that names it and the options. */
static int Write(meps_read_ctx* ctx, const Output* out, meps_read_request* request,
                 const char* name, const char* options) {
  const int ppm = request->format == MEPS_READ_RGB8;
  const char* extension = ppm ? "ppm" : "pam";
  meps_read_image image;
  const int planned = meps_read_plan(ctx, request, &image);
  if (planned == MEPS_READ_ERR_REQUEST) {
    printf("refused %s-%s.%s %s%s\n", out->stem, name, extension, out->input, options);
    return 0;
  }
  if (planned != MEPS_READ_OK) return Fail(out, name, ctx);
  /* Netpbm files hold fewer levels of grey only as bytes. */
  if (image.kind == MEPS_READ_KIND_GREY2 || image.kind == MEPS_READ_KIND_GREY4) {
    request->format = MEPS_READ_GREY8;
    if (meps_read_plan(ctx, request, &image) != MEPS_READ_OK) return Fail(out, name, ctx);
  }
  if (!ppm && TupleType(image.kind) == NULL) return Fail(out, "no Netpbm kind", ctx);
  const size_t stride = image.row_bytes + STRIDE_PADDING;
  const size_t size = stride * (size_t)(image.height - 1) + image.row_bytes;
  uint8_t* pixels = malloc(size);
  if (pixels == NULL) return Fail(out, name, NULL);
  int failed = meps_read_decode(ctx, request, pixels, stride, size) != MEPS_READ_OK;
  if (failed) {
    Fail(out, name, ctx);
  } else {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s-%s.%s", out->dir, out->stem, name, extension);
    failed = WriteNetpbm(path, &image, pixels, stride, ppm);
    if (!failed) printf("%s-%s.%s %s%s\n", out->stem, name, extension, out->input, options);
  }
  free(pixels);
  return failed;
}

/* The file's name without its folder and extension. */
static void SetStem(Output* out) {
  const char* slash = strrchr(out->input, '/');
  snprintf(out->stem, sizeof out->stem, "%s", slash != NULL ? slash + 1 : out->input);
  char* dot = strrchr(out->stem, '.');
  if (dot != NULL) *dot = '\0';
}

static int WriteAll(meps_read_ctx* ctx, const Output* out) {
  meps_read_info info;
  if (meps_read_get_info(ctx, &info) != MEPS_READ_OK) return Fail(out, "info", ctx);
  meps_read_request request;
  meps_read_request_init(&request);
  int failed = Write(ctx, out, &request, "whole", "");

  char options[128];
  meps_read_request_init(&request);
  request.region = MEPS_READ_CROP;
  request.left = info.width / 5;
  request.top = info.height / 5;
  request.right = info.width - 1 - info.width / 7;
  request.bottom = info.height - 1 - info.height / 7;
  snprintf(options, sizeof options, " --crop %d,%d,%d,%d", request.left, request.top, request.right,
           request.bottom);
  failed |= Write(ctx, out, &request, "crop", options);

  meps_read_request_init(&request);
  request.region = MEPS_READ_RESAMPLE;
  request.width = info.width / 2 > 2 ? info.width / 2 : 2;
  request.height = info.height / 3 > 2 ? info.height / 3 : 2;
  snprintf(options, sizeof options, " --resample %dx%d", request.width, request.height);
  failed |= Write(ctx, out, &request, "resample", options);

  if (info.thumbnail_preview.kind != MEPS_READ_PREVIEW_NONE) {
    meps_read_request_init(&request);
    request.region = MEPS_READ_THUMBNAIL;
    failed |= Write(ctx, out, &request, "thumbnail", " --thumbnail");
  }
  if (info.kind == MEPS_READ_KIND_CMYK) {
    meps_read_request_init(&request);
    request.format = MEPS_READ_RGB8;
    failed |= Write(ctx, out, &request, "srgb", "");
  }
  return failed;
}

static int ReadFile(const char* dir, const char* input) {
  Output out = {dir, input, ""};
  SetStem(&out);
  meps_read_ctx* ctx = meps_read_new();
  if (ctx == NULL) return Fail(&out, "context", NULL);
  const int failed = meps_read_open_path(ctx, input) != MEPS_READ_OK ? Fail(&out, "open", ctx)
                                                                     : WriteAll(ctx, &out);
  meps_read_free(ctx);
  return failed;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: read_examples OUT_DIR FILE.eps...\n");
    return 2;
  }
  int failed = 0;
  for (int i = 2; i < argc; ++i) failed |= ReadFile(argv[1], argv[i]);
  return failed;
}
