/* libmeps-read: the bitmap EPS files of MOSAIC-WERK 7 and later, read
 * through the MEPS filter without a PostScript interpreter.
 *
 * A context reads one file: open it, ask what it holds (nothing is decoded
 * for that), then decode a picture into a buffer of your own, as often and
 * in as many ways as you like.
 *
 * Thread safety. Each function may run on any thread. Functions on
 * different contexts may run at the same time; one context must not be
 * used by two threads at once. A meps_read_cmyk may serve any number of
 * decodes on any threads at once. meps_read_strerror and
 * meps_read_version may be called at any time.
 *
 * Every function that can fail returns a meps_read_status: MEPS_READ_OK
 * (0), or the kind of failure, with the failure in words from
 * meps_read_message. */
#ifndef MEPS_READ_H
#define MEPS_READ_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define MEPS_READ_API
#else
#define MEPS_READ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MEPS_READ_VERSION_MAJOR 0
#define MEPS_READ_VERSION_MINOR 1

/* "0.1": the version of the library loaded, which may be newer than this
 * header's. */
MEPS_READ_API const char* meps_read_version(void);

typedef enum meps_read_status {
  MEPS_READ_OK = 0,
  /* A null pointer, a buffer too small, a call out of order. */
  MEPS_READ_ERR_ARGUMENT = 1,
  /* What was asked cannot be carried out for this picture: a crop outside
   * it, a size the filter cannot resample to, an output it cannot take. */
  MEPS_READ_ERR_REQUEST = 2,
  /* The file cannot be opened or read, is no regular file, or is too
   * large (2 GiB and more). */
  MEPS_READ_ERR_FILE = 3,
  /* Not such a file, or a header the filter refuses. */
  MEPS_READ_ERR_FORMAT = 4,
  /* The pixel data is damaged or ends early. */
  MEPS_READ_ERR_DATA = 5,
  /* A thumbnail asked of a file without a preview to make it from. */
  MEPS_READ_ERR_NO_PREVIEW = 6,
  /* The extras block or its clipping path is malformed. */
  MEPS_READ_ERR_EXTRAS = 7,
  /* The CMYK profile is missing, unreadable or no CMYK profile. */
  MEPS_READ_ERR_PROFILE = 8,
  MEPS_READ_ERR_MEMORY = 9,
  /* The progress callback asked to stop. */
  MEPS_READ_ERR_CANCELLED = 10,
  /* The filter library cannot be found or loaded. */
  MEPS_READ_ERR_FILTER = 11
} meps_read_status;

/* What a status means in general, in a few words; never null. */
MEPS_READ_API const char* meps_read_strerror(int status);

typedef struct meps_read_ctx meps_read_ctx;

/* A context, or null when memory runs out. */
MEPS_READ_API meps_read_ctx* meps_read_new(void);
/* Frees the context and everything it handed out; null is ignored. */
MEPS_READ_API void meps_read_free(meps_read_ctx* ctx);

/* The last failure on ctx in words, as the meps tool prints it after the
 * file's name: "the pixel data ends early after row 3 of 4". Empty after
 * a success. Valid until the next call on ctx. Bytes taken from the file
 * are passed on as they are: escape them before showing them on a
 * terminal. */
MEPS_READ_API const char* meps_read_message(const meps_read_ctx* ctx);
/* The filter's own error code for the last failure, 0 when it gave none. */
MEPS_READ_API uint32_t meps_read_filter_code(const meps_read_ctx* ctx);

/* The filter (libmeps.so.0) to read through, before a file is opened. By
 * default, the one beside this library, then the one in the library
 * folder of its install. The filter is loaded at once: one that cannot
 * be loaded fails here with MEPS_READ_ERR_FILTER, and the context keeps
 * the filter it had. */
MEPS_READ_API int meps_read_set_filter(meps_read_ctx* ctx, const char* path);

/* One of these once per context. The descriptor is duplicated and read
 * from offset 0 by position, so the caller keeps and may close its own;
 * it must be a regular file. The memory is copied. */
MEPS_READ_API int meps_read_open_path(meps_read_ctx* ctx, const char* path);
MEPS_READ_API int meps_read_open_fd(meps_read_ctx* ctx, int fd);
MEPS_READ_API int meps_read_open_memory(meps_read_ctx* ctx, const void* data, size_t size);

/* What meps_read_sniff makes of a file's first bytes. */
typedef enum meps_read_sniff_answer {
  /* Not the program's file, or one of a version before 7: it begins with
   * neither "%!" nor a DOS EPS header, or the first 4 KiB of its
   * PostScript hold no creator line of version 7 or later. */
  MEPS_READ_SNIFF_NO = 0,
  /* The program's file of version 7 or later, as the filter's creator
   * check finds it: the library reads it, or says why not in its words. */
  MEPS_READ_SNIFF_YES = 1,
  /* An EPS file whose bytes end before the first 4 KiB of its PostScript
   * without the creator line: more of the file tells. A caller that gave
   * the whole file takes this as MEPS_READ_SNIFF_NO. */
  MEPS_READ_SNIFF_MORE = 2
} meps_read_sniff_answer;

/* Whether the size bytes at data, the start of a file, begin the
 * program's file, without a context, a filter or a header read: the
 * content check of a toolkit's loader. The creator line is looked for in
 * the first 4 KiB of the PostScript, after the DOS EPS header where there
 * is one, so 4 KiB and its 30 bytes suffice for any file whose PostScript
 * follows that header. creator_version (may be null) gets the version on
 * the creator line, -1 without one. Returns a meps_read_sniff_answer, or
 * minus a meps_read_status when the bytes cannot be looked at: data null
 * with a size (MEPS_READ_ERR_ARGUMENT), no memory or no file in memory to
 * hold them (MEPS_READ_ERR_MEMORY, MEPS_READ_ERR_FILE). */
MEPS_READ_API int meps_read_sniff(const void* data, size_t size, int32_t* creator_version);

/* How the pixels of a picture are laid out. Sub-byte pixels are packed
 * from the high bit down, each row starting on a byte. */
typedef enum meps_read_kind {
  MEPS_READ_KIND_NONE = 0,    /* a depth the library does not read */
  MEPS_READ_KIND_BILEVEL = 1, /* 1 bit a pixel, 1 = white */
  MEPS_READ_KIND_GREY2 = 2,   /* 2 bits a pixel, 0 black to 3 white */
  MEPS_READ_KIND_GREY4 = 3,   /* 4 bits a pixel, 0 black to 15 white */
  MEPS_READ_KIND_GREY = 4,    /* 1 byte a pixel, 0 black */
  MEPS_READ_KIND_RGB = 5,     /* red, green, blue */
  MEPS_READ_KIND_RGBA = 6,    /* red, green, blue, alpha (previews only) */
  MEPS_READ_KIND_CMYK = 7     /* cyan, magenta, yellow, black; 0 = no ink */
} meps_read_kind;

typedef enum meps_read_preview_kind {
  MEPS_READ_PREVIEW_NONE = 0,
  MEPS_READ_PREVIEW_WMF = 1,
  MEPS_READ_PREVIEW_TIFF = 2
} meps_read_preview_kind;

/* A preview the DOS EPS header announces. */
typedef struct meps_read_preview {
  meps_read_preview_kind kind;
  uint32_t offset;
  uint32_t length;
  int past_end; /* its bytes run past the end of the file */
} meps_read_preview;

/* Where the bitmap stands on the page, in PostScript points, y upward. */
typedef struct meps_read_placement {
  int32_t llx, lly, urx, ury;           /* the bounding box */
  double printed_width, printed_height; /* inches, as the file states */
  double x, y, width, height;           /* the rectangle the image fills */
} meps_read_placement;

typedef struct meps_read_info {
  int32_t width;
  int32_t height;
  int32_t bits_per_pixel;
  meps_read_kind kind;  /* what a native decode gives */
  int32_t x_resolution; /* pixels per kilometre; 0 when unknown */
  int32_t y_resolution;
  double x_dpi;
  double y_dpi;
  uint32_t palette_size;
  int32_t creator_version; /* on the creator line; -1 without one */
  /* The preview thumbnails are made from (kind NONE without one), and
   * every preview the header announces, the WMF one first. */
  meps_read_preview thumbnail_preview;
  meps_read_preview previews[2];
  size_t preview_count;
  /* 1 or 0; -1 when the extras cannot be read (meps_read_get_extras says
   * why). */
  int has_duotone;
  int has_clipping_path;
  /* 1 when placement holds the page placement, else 0. */
  int has_placement;
  meps_read_placement placement;
} meps_read_info;

/* The header and page facts, without decoding the picture. */
MEPS_READ_API int meps_read_get_info(meps_read_ctx* ctx, meps_read_info* info);

/* Which part of the picture a decode gives. */
typedef enum meps_read_region {
  MEPS_READ_WHOLE = 0,
  MEPS_READ_CROP = 1,      /* left, top, right, bottom: inclusive, rows from the top */
  MEPS_READ_RESAMPLE = 2,  /* the filter's own reduction to width x height */
  MEPS_READ_THUMBNAIL = 3, /* the picture of the DOS EPS preview */
  /* A picture for a file manager, no larger than width on either side:
   * the DOS EPS preview, else the interchange preview (%%BeginPreview),
   * else the pixel data reduced as it is read (decimated by the filter to
   * twice the size, then area-averaged). A preview of fewer tones than the
   * pixel data (a dithered 1-bit one of a colour picture) loses to the
   * pixel data, and serves only where that cannot be read. A picture that
   * fits keeps its size; the aspect ratio is kept. width 1 to 4096. */
  MEPS_READ_FITTED_THUMBNAIL = 4
} meps_read_region;

/* The pixels a decode writes. NATIVE keeps the picture's kind; the others
 * are 8 bits a sample. Levels of fewer bits are scaled to 0..255. GREY8
 * takes only pictures without colours. CMYK becomes sRGB as the request's
 * meps_read_cmyk says; RGBA is opaque unless the picture has alpha. */
typedef enum meps_read_format {
  MEPS_READ_NATIVE = 0,
  MEPS_READ_GREY8 = 1,
  MEPS_READ_RGB8 = 2,
  MEPS_READ_RGBA8 = 3
} meps_read_format;

/* The ICC rendering intents, numbered as ICC numbers them. */
typedef enum meps_read_intent {
  MEPS_READ_INTENT_PERCEPTUAL = 0,
  MEPS_READ_INTENT_RELATIVE = 1,
  MEPS_READ_INTENT_SATURATION = 2,
  MEPS_READ_INTENT_ABSOLUTE = 3
} meps_read_intent;

typedef enum meps_read_cmyk_source {
  /* Ghostscript's default_cmyk.icc, looked for under color/icc/ghostscript
   * of XDG_DATA_DIRS, then in Ghostscript's own folders. */
  MEPS_READ_CMYK_DEFAULT_PROFILE = 0,
  MEPS_READ_CMYK_PROFILE_FILE = 1, /* the profile at a path */
  /* No colour management: each of red, green and blue is 255 less its ink
   * and black, at least 0. */
  MEPS_READ_CMYK_FORMULA = 2
} meps_read_cmyk_source;

/* How CMYK becomes sRGB. The transform is prepared the first time it is
 * needed, and then serves every decode that names it. */
typedef struct meps_read_cmyk meps_read_cmyk;

/* Null when memory runs out. path is copied; it is needed only for
 * MEPS_READ_CMYK_PROFILE_FILE. */
MEPS_READ_API meps_read_cmyk* meps_read_cmyk_new(meps_read_cmyk_source source, const char* path,
                                                 meps_read_intent intent);
MEPS_READ_API void meps_read_cmyk_free(meps_read_cmyk* cmyk);
/* Prepares the transform now; the failure in words from
 * meps_read_cmyk_message. */
MEPS_READ_API int meps_read_cmyk_prepare(meps_read_cmyk* cmyk);
MEPS_READ_API const char* meps_read_cmyk_message(const meps_read_cmyk* cmyk);
/* The ICC profile the results are in, to embed in what is written: sRGB
 * for a profile, none (size 0) for the formula. Prepares the transform. */
MEPS_READ_API int meps_read_cmyk_output_profile(meps_read_cmyk* cmyk, const uint8_t** bytes,
                                                size_t* size);
/* pixels CMYK pixels (4 bytes each) into as many sRGB pixels (3 bytes
 * each), as a decode into RGB8 converts them: for a picture resized in
 * CMYK and converted after. Prepares the transform; may run on any
 * number of threads at once on one meps_read_cmyk. */
MEPS_READ_API int meps_read_cmyk_convert(meps_read_cmyk* cmyk, const uint8_t* cmyk_pixels,
                                         uint8_t* rgb, size_t pixels);

/* Called as the decode goes, with 0 to 100; a non-zero answer stops it
 * with MEPS_READ_ERR_CANCELLED. */
typedef int (*meps_read_progress_fn)(void* data, int percent);

enum {
  /* A picture whose data ends early is kept: its missing rows are white,
   * and the decode answers MEPS_READ_ERR_DATA with what was wrong. */
  MEPS_READ_PARTIAL = 1u << 0,
  /* meps_read_plan leaves out the check that the file can hold the pixel
   * data the header claims, so that a front-end may first refuse what it
   * cannot write; a decode makes the check still. */
  MEPS_READ_UNCHECKED_CLAIM = 1u << 1
};

typedef struct meps_read_request {
  meps_read_region region;
  int32_t left, top, right, bottom; /* MEPS_READ_CROP */
  int32_t width, height;            /* MEPS_READ_RESAMPLE: at least 2 x 2 */
  meps_read_format format;
  /* For CMYK in RGB8, RGBA8: null for the default profile, relative
   * colorimetric. */
  meps_read_cmyk* cmyk;
  unsigned threads; /* for the colour transform; 0: every core */
  unsigned flags;   /* MEPS_READ_PARTIAL, MEPS_READ_UNCHECKED_CLAIM */
  meps_read_progress_fn progress;
  void* progress_data;
  /* How the caller's messages name a resampled size, for a refusal of it:
   * "--resample 32x24" gives "--resample 32x24 is larger than the 20 x 10
   * picture: ...". Null names it "the size 32 x 24". Not copied: it must
   * stay valid while a call uses the request. */
  const char* size_name;
} meps_read_request;

/* The whole picture in its native kind, on every core, without progress. */
MEPS_READ_API void meps_read_request_init(meps_read_request* request);

/* What a decode gives. */
typedef struct meps_read_image {
  int32_t width;
  int32_t height;
  meps_read_kind kind;
  size_t row_bytes;     /* the smallest stride */
  size_t size;          /* height * row_bytes */
  int32_t x_resolution; /* pixels per kilometre, following a resample */
  int32_t y_resolution;
} meps_read_image;

/* What the request gives, checked as the decode checks it. For
 * MEPS_READ_THUMBNAIL this reads the preview. Before a file is open it
 * checks the request's own numbers (MEPS_READ_ERR_REQUEST for a resampled
 * size below 2 x 2), then fails with MEPS_READ_ERR_ARGUMENT. */
MEPS_READ_API int meps_read_plan(meps_read_ctx* ctx, const meps_read_request* request,
                                 meps_read_image* image);

/* Decodes into pixels: rows top first, stride bytes apart (at least the
 * plan's row_bytes), in a buffer of buffer_size bytes (at least
 * stride * (height - 1) + row_bytes). The whole 2 MiB pages inside the
 * buffer are advised as huge pages first (madvise, a hint the kernel may
 * decline), which spares a large picture a page fault every 4 KiB. */
MEPS_READ_API int meps_read_decode(meps_read_ctx* ctx, const meps_read_request* request,
                                   void* pixels, size_t stride, size_t buffer_size);

/* 1 when the last decode on ctx failed with MEPS_READ_ERR_DATA under
 * MEPS_READ_PARTIAL but kept the picture, its missing rows white; else 0. */
MEPS_READ_API int meps_read_kept_partial(const meps_read_ctx* ctx);

/* Receives one row of a decode by meps_read_decode_rows: row y from the
 * top, of the plan's row_bytes. A non-zero answer stops the decode with
 * MEPS_READ_ERR_CANCELLED. */
typedef int (*meps_read_row_fn)(void* data, int32_t y, const void* row, size_t bytes);

/* Decodes as meps_read_decode does, handing each row to row_fn instead of
 * holding the picture: the whole picture and a resample (of 2 bits a pixel
 * and more) in the order the filter delivers their rows, bottom up or top
 * down, each row once, as it arrives. A crop, a 1-bit resample, a
 * thumbnail and MEPS_READ_PARTIAL are decoded whole first, then handed
 * on top down. */
MEPS_READ_API int meps_read_decode_rows(meps_read_ctx* ctx, const meps_read_request* request,
                                        meps_read_row_fn row_fn, void* data);

typedef enum meps_read_point_type {
  MEPS_READ_POINT_MOVE = 0,
  MEPS_READ_POINT_LINE = 1,  /* a line's end */
  MEPS_READ_POINT_CURVE = 2, /* a cubic Bezier curve's end, after its two control points */
  MEPS_READ_POINT_CONTROL = 3
} meps_read_point_type;

typedef struct meps_read_path_point {
  meps_read_point_type type;
  int32_t x, y;    /* millionths of the bitmap's sides from its bottom left, y up */
  double x_pixels; /* in the picture's pixels from its top left, y down */
  double y_pixels;
  uint8_t node_flag; /* on a move: the subpath it opens is closed */
  uint8_t close_flag;
  uint8_t case_flag; /* the operator was lower case */
} meps_read_path_point;

/* What the file carries beside the picture. Pointers stay valid until
 * meps_read_free. */
typedef struct meps_read_extras {
  int has_duotone;
  const uint8_t* duotone; /* the duotone block's bytes as in the file */
  size_t duotone_size;
  int has_clipping_path;
  const char* path_caption; /* path_caption_size bytes, then a NUL */
  size_t path_caption_size;
  const meps_read_path_point* path_points;
  size_t path_point_count;
  /* The path as SVG path data in pixels: "M x y L x y C ... Z". */
  const char* path_svg;
  /* The path as an SVG document of the picture's size, and as JSON text
   * (indented by 2, ending in a newline), as meps extras writes them to
   * clipping-path.svg and clipping-path.json; empty without a path. */
  const char* path_svg_document;
  const char* path_json;
} meps_read_extras;

MEPS_READ_API int meps_read_get_extras(meps_read_ctx* ctx, meps_read_extras* extras);

enum {
  /* Also the extras: duotoneBytes and clippingPath (null where the file
   * has none). The file is imported for them; they must read. */
  MEPS_READ_JSON_EXTRAS = 1u << 0
};

/* What the file holds as one line of JSON text, without its newline,
 * byte for byte as `meps info --json` prints it: "file" is display_name
 * (null: the path or descriptor the context opened), then the header,
 * the previews and, with MEPS_READ_JSON_EXTRAS, the extras. Bytes that
 * are no UTF-8 become U+FFFD; a display name that is no UTF-8 is also
 * given in hexadecimal as "fileBytes". *json stays valid until the next
 * call of this function on ctx or meps_read_free. */
MEPS_READ_API int meps_read_info_json(meps_read_ctx* ctx, const char* display_name, unsigned flags,
                                      const char** json);

#ifdef __cplusplus
}
#endif

#endif
