/* The gdk-pixbuf loader of MOSAIC-WERK bitmap EPS files, over libmeps-read.
 * Pixels are decoded straight into the pixbuf; a smaller size asked at
 * size-prepared is the filter's own reduction, not a whole decode scaled. */
#define _GNU_SOURCE
#define GDK_PIXBUF_ENABLE_BACKEND
#include <errno.h>
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <meps/read.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* Enough of a file's start for meps_read_sniff to find the creator line
 * of any file whose PostScript follows its DOS EPS header. */
enum { kSniffBytes = 4096 + 30 };

/* meps_read_sniff's answer for a file's start. */
typedef enum { kUndecided, kClaimed, kRefused } Claim;

typedef struct {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  /* The first bytes, until the sniff decides. */
  GByteArray* head;
  /* Once claimed, a file in memory the bytes go to as they come, which
   * the library reads by position as it reads a file on disk. */
  int file;
  Claim claim;
} IncrementalLoad;

static void SetError(GError** error, GdkPixbufError code, const char* words) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, (gint)code, words);
}

static GdkPixbufError ErrorCode(int status) {
  switch (status) {
    case MEPS_READ_ERR_MEMORY:
      return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
    case MEPS_READ_ERR_FORMAT:
    case MEPS_READ_ERR_DATA:
      return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    default:
      return GDK_PIXBUF_ERROR_FAILED;
  }
}

/* The library's words for the failure, else the status's own. */
static void SetReadError(GError** error, const meps_read_ctx* ctx, int status) {
  const char* words = ctx != NULL ? meps_read_message(ctx) : "";
  SetError(error, ErrorCode(status), words[0] != '\0' ? words : meps_read_strerror(status));
}

/* whole: the bytes are the entire file, so that "more" means no. */
static Claim Sniff(const void* head, size_t size, gboolean whole) {
  int answer = meps_read_sniff(head, size, NULL);
  if (answer == MEPS_READ_SNIFF_YES) return kClaimed;
  if (answer == MEPS_READ_SNIFF_MORE && !whole) return kUndecided;
  return kRefused;
}

static void SetRefusal(GError** error) {
  SetError(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
           "not a Tavro MOSAIC-WERK bitmap EPS file of version 7 or later");
}

/* The size the application wants, the picture's own by default; 0 x 0
 * when it wants none (as gdk_pixbuf_get_file_info asks). */
static void WantedSize(const meps_read_image* whole, GdkPixbufModuleSizeFunc size_func,
                       gpointer user_data, gint* width, gint* height) {
  *width = whole->width;
  *height = whole->height;
  if (size_func != NULL) size_func(width, height, user_data);
}

/* The picture at the wanted size where the filter can reduce it to that,
 * else a thumbnail that fits it, else the whole picture for gdk-pixbuf to
 * scale. Fills image with what the request gives in its native kind; a
 * file too short for the rows its header claims fails here, before their
 * pixbuf is allocated. */
static int ChooseRegion(meps_read_ctx* ctx, const meps_read_image* whole, gint width, gint height,
                        meps_read_request* request, meps_read_image* image) {
  meps_read_request_init(request);
  if (width < whole->width || height < whole->height) {
    request->region = MEPS_READ_RESAMPLE;
    request->width = MAX(MIN(width, whole->width), 2);
    request->height = MAX(MIN(height, whole->height), 2);
    if (meps_read_plan(ctx, request, image) == MEPS_READ_OK) return MEPS_READ_OK;
    request->region = MEPS_READ_FITTED_THUMBNAIL;
    request->width = MAX(width, height);
    if (meps_read_plan(ctx, request, image) == MEPS_READ_OK) return MEPS_READ_OK;
    meps_read_request_init(request);
  }
  return meps_read_plan(ctx, request, image);
}

static void SetResolutionOption(GdkPixbuf* pixbuf, const char* key, int32_t per_kilometre) {
  if (per_kilometre <= 0) return;
  char dpi[16];
  g_snprintf(dpi, sizeof dpi, "%d", (int)(per_kilometre * 0.0000254 + 0.5));
  gdk_pixbuf_set_option(pixbuf, key, dpi);
}

/* Decodes the picture of the opened context at the size size_func asks.
 * Returns FALSE with error set on failure; TRUE with *pixbuf null when no
 * pixels were wanted. */
static gboolean ReadPicture(meps_read_ctx* ctx, GdkPixbufModuleSizeFunc size_func,
                            gpointer user_data, GdkPixbuf** pixbuf, GError** error) {
  *pixbuf = NULL;
  /* The whole picture's plan, not meps_read_get_info, which also looks
   * for the page placement and the extras, each a pass over the file. The
   * header's own facts may give a size no picture has: the plan refuses it
   * before the application is told it. Whether the file holds the rows is
   * left to the decode, so that a size alone is still read. */
  meps_read_request request;
  meps_read_request_init(&request);
  request.flags = MEPS_READ_UNCHECKED_CLAIM;
  meps_read_image whole;
  int status = meps_read_plan(ctx, &request, &whole);
  if (status != MEPS_READ_OK) {
    SetReadError(error, ctx, status);
    return FALSE;
  }
  gint width, height;
  WantedSize(&whole, size_func, user_data, &width, &height);
  if (width <= 0 || height <= 0) return TRUE;

  meps_read_image image;
  status = ChooseRegion(ctx, &whole, width, height, &request, &image);
  if (status != MEPS_READ_OK) {
    SetReadError(error, ctx, status);
    return FALSE;
  }
  gboolean alpha = image.kind == MEPS_READ_KIND_RGBA;
  request.format = alpha ? MEPS_READ_RGBA8 : MEPS_READ_RGB8;
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, image.width, image.height);
  if (picture == NULL) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the picture");
    return FALSE;
  }
  status = meps_read_decode(ctx, &request, gdk_pixbuf_get_pixels(picture),
                            (size_t)gdk_pixbuf_get_rowstride(picture),
                            gdk_pixbuf_get_byte_length(picture));
  if (status != MEPS_READ_OK) {
    SetReadError(error, ctx, status);
    g_object_unref(picture);
    return FALSE;
  }
  SetResolutionOption(picture, "x-dpi", image.x_resolution);
  SetResolutionOption(picture, "y-dpi", image.y_resolution);
  *pixbuf = picture;
  return TRUE;
}

/* A file gdk-pixbuf opened: read by position where it is a regular file,
 * else gathered into memory. */
static int OpenStream(meps_read_ctx* ctx, FILE* file, GError** error) {
  int fd = fileno(file);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char head[kSniffBytes];
    ssize_t got = pread(fd, head, sizeof head, 0);
    if (got < 0 || Sniff(head, (size_t)got, got < (ssize_t)sizeof head) == kRefused) {
      SetRefusal(error);
      return -1;
    }
    return meps_read_open_fd(ctx, fd);
  }
  GByteArray* bytes = g_byte_array_new();
  guint8 chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
    g_byte_array_append(bytes, chunk, (guint)got);
  int status = -1;
  if (Sniff(bytes->data, bytes->len, TRUE) == kClaimed) {
    status = meps_read_open_memory(ctx, bytes->data, bytes->len);
  } else {
    SetRefusal(error);
  }
  g_byte_array_unref(bytes);
  return status;
}

static meps_read_ctx* NewContext(GError** error) {
  meps_read_ctx* ctx = meps_read_new();
  if (ctx == NULL)
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, meps_read_strerror(MEPS_READ_ERR_MEMORY));
  return ctx;
}

static GdkPixbuf* LoadFile(FILE* file, GError** error) {
  meps_read_ctx* ctx = NewContext(error);
  if (ctx == NULL) return NULL;
  GdkPixbuf* pixbuf = NULL;
  int status = OpenStream(ctx, file, error);
  if (status > 0) SetReadError(error, ctx, status);
  if (status == MEPS_READ_OK) ReadPicture(ctx, NULL, NULL, &pixbuf, error);
  meps_read_free(ctx);
  return pixbuf;
}

static gpointer BeginLoad(GdkPixbufModuleSizeFunc size_func,
                          GdkPixbufModulePreparedFunc prepared_func,
                          GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                          GError** error) {
  (void)error;
  IncrementalLoad* load = g_new0(IncrementalLoad, 1);
  load->size_func = size_func;
  load->prepared_func = prepared_func;
  load->updated_func = updated_func;
  load->user_data = user_data;
  load->head = g_byte_array_new();
  load->file = -1;
  return load;
}

static gboolean WriteAll(int file, const guint8* bytes, size_t size, GError** error) {
  while (size > 0) {
    ssize_t wrote = write(file, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
               wrote < 0 ? strerror(errno) : "no room for the file in memory");
      return FALSE;
    }
    bytes += wrote;
    size -= (size_t)wrote;
  }
  return TRUE;
}

/* The claimed file's start moves into its file in memory. */
static gboolean BeginFile(IncrementalLoad* load, GError** error) {
  load->file = memfd_create("meps-pixbuf", MFD_CLOEXEC);
  if (load->file < 0) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, strerror(errno));
    return FALSE;
  }
  gboolean ok = WriteAll(load->file, load->head->data, load->head->len, error);
  g_byte_array_set_size(load->head, 0);
  return ok;
}

/* Decides on the bytes so far, whole when no more will come. */
static gboolean Decide(IncrementalLoad* load, gboolean whole, GError** error) {
  if (load->claim == kUndecided) load->claim = Sniff(load->head->data, load->head->len, whole);
  if (load->claim == kRefused) {
    SetRefusal(error);
    return FALSE;
  }
  return load->claim == kUndecided || BeginFile(load, error);
}

/* Refuses a stranger's file as soon as its start tells. */
static gboolean LoadIncrement(gpointer data, const guchar* buf, guint size, GError** error) {
  IncrementalLoad* load = data;
  if (load->file >= 0) return WriteAll(load->file, buf, size, error);
  g_byte_array_append(load->head, buf, size);
  return Decide(load, FALSE, error);
}

static gboolean DecodeGathered(IncrementalLoad* load, GError** error) {
  if (load->file < 0 && !Decide(load, TRUE, error)) return FALSE;
  meps_read_ctx* ctx = NewContext(error);
  if (ctx == NULL) return FALSE;
  int status = meps_read_open_fd(ctx, load->file);
  GdkPixbuf* pixbuf = NULL;
  gboolean ok = FALSE;
  if (status != MEPS_READ_OK) {
    SetReadError(error, ctx, status);
  } else {
    ok = ReadPicture(ctx, load->size_func, load->user_data, &pixbuf, error);
  }
  meps_read_free(ctx);
  if (pixbuf == NULL) return ok;
  if (load->prepared_func != NULL) load->prepared_func(pixbuf, NULL, load->user_data);
  if (load->updated_func != NULL) {
    load->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                       load->user_data);
  }
  g_object_unref(pixbuf);
  return TRUE;
}

static gboolean StopLoad(gpointer data, GError** error) {
  IncrementalLoad* load = data;
  gboolean ok = DecodeGathered(load, error);
  if (load->file >= 0) close(load->file);
  g_byte_array_unref(load->head);
  g_free(load);
  return ok;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
  module->load = LoadFile;
  module->begin_load = BeginLoad;
  module->load_increment = LoadIncrement;
  module->stop_load = StopLoad;
}

/* Where gdk-pixbuf sniffs by these patterns instead of the MIME type: the
 * creator line anywhere in the bytes it reads (the mask's leading '*'),
 * versions 7 to 9, and two digits from 10 (a first digit not followed by
 * the point of a version below 7). The load asks meps_read_sniff still. */
static GdkPixbufModulePattern signature[] = {{"*Tavro MOSAIC-WERK 7", "*                   ", 100},
                                             {"*Tavro MOSAIC-WERK 8", "*                   ", 100},
                                             {"*Tavro MOSAIC-WERK 9", "*                   ", 100},
                                             {"*Tavro MOSAIC-WERK 1.", "*                   !", 80},
                                             {"*Tavro MOSAIC-WERK 2.", "*                   !", 80},
                                             {"*Tavro MOSAIC-WERK 3.", "*                   !", 80},
                                             {"*Tavro MOSAIC-WERK 4.", "*                   !", 80},
                                             {"*Tavro MOSAIC-WERK 5.", "*                   !", 80},
                                             {"*Tavro MOSAIC-WERK 6.", "*                   !", 80},
                                             {NULL, NULL, 0}};

void fill_info(GdkPixbufFormat* info) {
  static gchar* mime_types[] = {"image/x-mosaic-werk-eps", NULL};
  static gchar* extensions[] = {"eps", "epsf", "epsi", NULL};
  info->name = "meps";
  info->signature = signature;
  info->description = "Tavro MOSAIC-WERK bitmap EPS";
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = "MIT";
}
