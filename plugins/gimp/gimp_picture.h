/* What the GIMP plug-in makes of a file through libmeps-read, before any
 * libgimp call: the image's kind, pixels, palette, path strokes and the
 * duotone parasite's bytes. Kept apart from libgimp so that it can be
 * fuzzed and tested without GIMP. */
#ifndef MEPS_GIMP_PICTURE_H
#define MEPS_GIMP_PICTURE_H

#include <glib.h>
#include <meps/read.h>
#include <stddef.h>
#include <stdint.h>

G_BEGIN_DECLS

/* GIMP's image base types, as the picture arrives. */
typedef enum {
  MEPS_GIMP_INDEXED = 0, /* 1 byte a pixel: 0 black, 1 white */
  MEPS_GIMP_GREY = 1,    /* 1 byte a pixel */
  MEPS_GIMP_RGB = 2      /* 3 bytes a pixel, or 4 with alpha */
} MepsGimpBase;

/* One subpath as gimp_vectors_stroke_new_from_points takes it: for each
 * anchor its incoming control, itself and its outgoing control, x then y,
 * in pixels from the top left. */
typedef struct {
  double* coordinates;
  size_t coordinate_count;
  gboolean closed;
} MepsGimpStroke;

typedef struct {
  MepsGimpBase base;
  gboolean alpha;
  int32_t width;
  int32_t height;
  /* The whole picture's size, which a thumbnail is reduced from. */
  int32_t file_width;
  int32_t file_height;
  double x_dpi; /* 0 when the file gives none */
  double y_dpi;
  uint8_t* pixels; /* rows top first, row_bytes apart */
  size_t row_bytes;
  uint8_t palette[6]; /* MEPS_GIMP_INDEXED: black, then white */
  /* The clipping path; path_name is valid UTF-8. */
  gboolean has_path;
  char* path_name;
  MepsGimpStroke* strokes;
  size_t stroke_count;
  gboolean has_duotone;
  uint8_t* duotone;
  size_t duotone_size;
} MepsGimpPicture;

typedef struct {
  /* NULL or "": the default profile; "none": the formula without colour
   * management, as the meps tool's --cmyk-profile takes it; else the path
   * of a CMYK profile. */
  const char* cmyk_profile;
  /* The largest width and height the application takes; 0: any. */
  int32_t max_side;
  meps_read_progress_fn progress;
  void* progress_data;
} MepsGimpOptions;

#define MEPS_GIMP_ERROR (meps_gimp_error_quark())
GQuark meps_gimp_error_quark(void);

/* Opens the file or bytes on ctx when they are the paint program's file of
 * version 7 or later; else fails with words that say so. */
gboolean meps_gimp_open_file(meps_read_ctx* ctx, const char* path, GError** error);
gboolean meps_gimp_open_memory(meps_read_ctx* ctx, const void* data, size_t size, GError** error);

/* The whole picture with its clipping path and duotone block. A file
 * whose data ends early fails: no picture is made of part of it. */
gboolean meps_gimp_read_picture(meps_read_ctx* ctx, const MepsGimpOptions* options,
                                MepsGimpPicture* picture, GError** error);

/* A picture no larger than size on either side, for GIMP's file dialog:
 * the DOS EPS preview, else the pixel data reduced. */
gboolean meps_gimp_read_thumbnail(meps_read_ctx* ctx, int32_t size, MepsGimpPicture* picture,
                                  GError** error);

/* Frees what a read filled in; the picture may be cleared again. */
void meps_gimp_picture_clear(MepsGimpPicture* picture);

G_END_DECLS

#endif
