/* The GIMP plug-in's reading, over libmeps-read alone. */
#include "gimp_picture.h"

#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

/* Enough of a file's start for meps_read_sniff to find the creator line
 * of any file whose PostScript follows its DOS EPS header. */
enum { kSniffBytes = 4096 + 30 };

/* Coordinates of one anchor: incoming control, anchor, outgoing control. */
enum { kAnchorCoordinates = 6 };

G_DEFINE_QUARK(meps - gimp - error - quark, meps_gimp_error)

static gboolean Fail(GError** error, const char* words) {
  g_set_error_literal(error, MEPS_GIMP_ERROR, 0, words);
  return FALSE;
}

/* The library's words for the failure, else the status's own. */
static gboolean ReadFailure(GError** error, const meps_read_ctx* ctx, int status) {
  const char* words = meps_read_message(ctx);
  return Fail(error, words[0] != '\0' ? words : meps_read_strerror(status));
}

static gboolean Refuse(GError** error) {
  return Fail(error, "not a Tavro MOSAIC-WERK bitmap EPS file of version 7 or later");
}

/* An answer of "more" leaves the judgement to the library, which gives
 * its own words for a file it cannot read. */
static gboolean Claimed(const void* head, size_t size, gboolean whole) {
  int answer = meps_read_sniff(head, size, NULL);
  return answer == MEPS_READ_SNIFF_YES || (answer == MEPS_READ_SNIFF_MORE && !whole);
}

gboolean meps_gimp_open_file(meps_read_ctx* ctx, const char* path, GError** error) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    int status = meps_read_open_path(ctx, path);
    return status == MEPS_READ_OK || ReadFailure(error, ctx, status);
  }
  char head[kSniffBytes];
  size_t got = fread(head, 1, sizeof head, file);
  fclose(file);
  if (!Claimed(head, got, got < sizeof head)) return Refuse(error);
  int status = meps_read_open_path(ctx, path);
  return status == MEPS_READ_OK || ReadFailure(error, ctx, status);
}

gboolean meps_gimp_open_memory(meps_read_ctx* ctx, const void* data, size_t size, GError** error) {
  if (!Claimed(data, size, TRUE)) return Refuse(error);
  int status = meps_read_open_memory(ctx, data, size);
  return status == MEPS_READ_OK || ReadFailure(error, ctx, status);
}

/* To the hundredth, as the file states it: the filter's pixels per
 * kilometre are rounded and would give 71.99993 for 72. */
static double Dpi(int32_t per_kilometre) {
  return per_kilometre > 0 ? round(per_kilometre * 0.00254) / 100.0 : 0.0;
}

/* Plans and decodes the request into the picture's pixels. */
static gboolean Decode(meps_read_ctx* ctx, const meps_read_request* request,
                       MepsGimpPicture* picture, GError** error) {
  meps_read_image image;
  int status = meps_read_plan(ctx, request, &image);
  if (status != MEPS_READ_OK) return ReadFailure(error, ctx, status);
  picture->pixels = g_try_malloc(image.size);
  if (picture->pixels == NULL) return Fail(error, "not enough memory for the picture");
  status = meps_read_decode(ctx, request, picture->pixels, image.row_bytes, image.size);
  if (status != MEPS_READ_OK) return ReadFailure(error, ctx, status);
  picture->width = image.width;
  picture->height = image.height;
  picture->row_bytes = image.row_bytes;
  picture->x_dpi = Dpi(image.x_resolution);
  picture->y_dpi = Dpi(image.y_resolution);
  return TRUE;
}

/* The whole picture's plan, for its kind and size; whether the file holds
 * its rows is left to the decode. */
static gboolean PlanWhole(meps_read_ctx* ctx, meps_read_image* whole, GError** error) {
  meps_read_request request;
  meps_read_request_init(&request);
  request.flags = MEPS_READ_UNCHECKED_CLAIM;
  int status = meps_read_plan(ctx, &request, whole);
  return status == MEPS_READ_OK || ReadFailure(error, ctx, status);
}

/* The format a decode gives GIMP for a picture of the kind, and its base. */
static void ChooseFormat(meps_read_kind kind, meps_read_request* request,
                         MepsGimpPicture* picture) {
  switch (kind) {
    case MEPS_READ_KIND_BILEVEL:
      picture->base = MEPS_GIMP_INDEXED;
      request->format = MEPS_READ_GREY8;
      break;
    case MEPS_READ_KIND_GREY2:
    case MEPS_READ_KIND_GREY4:
    case MEPS_READ_KIND_GREY:
      picture->base = MEPS_GIMP_GREY;
      request->format = MEPS_READ_GREY8;
      break;
    case MEPS_READ_KIND_RGBA:
      picture->base = MEPS_GIMP_RGB;
      picture->alpha = TRUE;
      request->format = MEPS_READ_RGBA8;
      break;
    default:
      picture->base = MEPS_GIMP_RGB;
      request->format = MEPS_READ_RGB8;
      break;
  }
}

/* Bilevel rows decoded as grey 0 and 255 become the palette's indices. */
static void IndexBilevel(MepsGimpPicture* picture) {
  size_t bytes = picture->row_bytes * (size_t)picture->height;
  for (size_t i = 0; i < bytes; ++i) picture->pixels[i] = picture->pixels[i] != 0;
  static const uint8_t black_white[6] = {0, 0, 0, 255, 255, 255};
  memcpy(picture->palette, black_white, sizeof black_white);
}

static meps_read_cmyk* NewCmyk(const char* profile) {
  if (profile == NULL || profile[0] == '\0')
    return meps_read_cmyk_new(MEPS_READ_CMYK_DEFAULT_PROFILE, NULL, MEPS_READ_INTENT_RELATIVE);
  if (strcmp(profile, "none") == 0)
    return meps_read_cmyk_new(MEPS_READ_CMYK_FORMULA, NULL, MEPS_READ_INTENT_RELATIVE);
  return meps_read_cmyk_new(MEPS_READ_CMYK_PROFILE_FILE, profile, MEPS_READ_INTENT_RELATIVE);
}

/* A CMYK profile that cannot serve fails before the picture is read. */
static gboolean PrepareCmyk(meps_read_cmyk* cmyk, GError** error) {
  if (cmyk == NULL) return Fail(error, meps_read_strerror(MEPS_READ_ERR_MEMORY));
  if (meps_read_cmyk_prepare(cmyk) == MEPS_READ_OK) return TRUE;
  return Fail(error, meps_read_cmyk_message(cmyk));
}

static void AppendPoint(GArray* coordinates, const meps_read_path_point* point) {
  double xy[2] = {point->x_pixels, point->y_pixels};
  g_array_append_vals(coordinates, xy, 2);
}

static void AppendAnchor(GArray* coordinates, const meps_read_path_point* incoming,
                         const meps_read_path_point* anchor) {
  AppendPoint(coordinates, incoming);
  AppendPoint(coordinates, anchor);
  AppendPoint(coordinates, anchor);
}

/* A closed subpath that returns to its start ends on its first anchor:
 * GIMP's closing segment joins them, so the last anchor's incoming
 * control moves to the first and the last goes. */
static void MergeClosingAnchor(GArray* coordinates) {
  guint count = coordinates->len;
  if (count < 2 * kAnchorCoordinates) return;
  double* c = (double*)(void*)coordinates->data;
  const double* last = c + count - kAnchorCoordinates;
  if (last[2] != c[2] || last[3] != c[3]) return;
  c[0] = last[0];
  c[1] = last[1];
  g_array_set_size(coordinates, count - kAnchorCoordinates);
}

static void FinishStroke(GArray* strokes, GArray* coordinates, gboolean closed) {
  if (coordinates == NULL) return;
  if (closed) MergeClosingAnchor(coordinates);
  MepsGimpStroke stroke = {NULL, coordinates->len, closed};
  stroke.coordinates = (double*)(void*)g_array_free(coordinates, FALSE);
  g_array_append_val(strokes, stroke);
}

/* The path's points as GIMP's Bezier strokes: a move opens one, a curve's
 * first control point is its start anchor's outgoing control and the
 * second its end anchor's incoming one. A closed subpath is marked as
 * the path data's "Z" marks it. */
static void BuildStrokes(const meps_read_extras* extras, MepsGimpPicture* picture) {
  GArray* strokes = g_array_new(FALSE, FALSE, sizeof(MepsGimpStroke));
  GArray* coordinates = NULL;
  gboolean closed = FALSE;
  const meps_read_path_point* incoming = NULL;
  size_t controls = 0;
  for (size_t i = 0; i < extras->path_point_count; ++i) {
    const meps_read_path_point* point = &extras->path_points[i];
    if (point->type == MEPS_READ_POINT_MOVE || coordinates == NULL) {
      FinishStroke(strokes, coordinates, closed);
      coordinates = g_array_new(FALSE, FALSE, sizeof(double));
      closed = FALSE;
      controls = 0;
    }
    if (point->type == MEPS_READ_POINT_CONTROL) {
      if (controls++ == 0 && coordinates->len > 0) {
        double* out = &g_array_index(coordinates, double, coordinates->len - 2);
        out[0] = point->x_pixels;
        out[1] = point->y_pixels;
      } else {
        incoming = point;
      }
      continue;
    }
    gboolean curve = point->type == MEPS_READ_POINT_CURVE && controls == 2 && incoming != NULL;
    AppendAnchor(coordinates, curve ? incoming : point, point);
    controls = 0;
    /* The move that opens a closed subpath carries the close flag too. */
    gboolean opens_closed = point->type == MEPS_READ_POINT_MOVE && point->node_flag != 0;
    if (point->close_flag != 0 && !opens_closed) closed = TRUE;
  }
  FinishStroke(strokes, coordinates, closed);
  picture->stroke_count = strokes->len;
  picture->strokes = (MepsGimpStroke*)(void*)g_array_free(strokes, FALSE);
}

/* GIMP names items in UTF-8; an empty caption gets a name of its own. */
static char* PathName(const meps_read_extras* extras) {
  if (extras->path_caption_size == 0) return g_strdup("Clipping path");
  return g_utf8_make_valid(extras->path_caption, (gssize)extras->path_caption_size);
}

static gboolean ReadExtras(meps_read_ctx* ctx, MepsGimpPicture* picture, GError** error) {
  meps_read_extras extras;
  int status = meps_read_get_extras(ctx, &extras);
  if (status != MEPS_READ_OK) return ReadFailure(error, ctx, status);
  if (extras.has_duotone) {
    picture->has_duotone = TRUE;
    picture->duotone = g_memdup2(extras.duotone, extras.duotone_size);
    picture->duotone_size = extras.duotone_size;
  }
  if (extras.has_clipping_path) {
    picture->has_path = TRUE;
    picture->path_name = PathName(&extras);
    BuildStrokes(&extras, picture);
  }
  return TRUE;
}

/* Refused before its pixels are decoded into memory the image could not
 * take. */
static gboolean TooLarge(int32_t width, int32_t height, int32_t max_side, GError** error) {
  g_set_error(error, MEPS_GIMP_ERROR, 0,
              "the %" PRId32 " x %" PRId32 " picture is larger than the %" PRId32
              " pixels a side GIMP takes",
              width, height, max_side);
  return FALSE;
}

static gboolean ReadWhole(meps_read_ctx* ctx, const MepsGimpOptions* options,
                          MepsGimpPicture* picture, GError** error) {
  meps_read_image whole;
  if (!PlanWhole(ctx, &whole, error)) return FALSE;
  picture->file_width = whole.width;
  picture->file_height = whole.height;
  if (options->max_side > 0 &&
      (whole.width > options->max_side || whole.height > options->max_side))
    return TooLarge(whole.width, whole.height, options->max_side, error);
  meps_read_request request;
  meps_read_request_init(&request);
  ChooseFormat(whole.kind, &request, picture);
  request.progress = options->progress;
  request.progress_data = options->progress_data;
  if (whole.kind != MEPS_READ_KIND_CMYK) return Decode(ctx, &request, picture, error);
  request.cmyk = NewCmyk(options->cmyk_profile);
  gboolean ok = PrepareCmyk(request.cmyk, error) && Decode(ctx, &request, picture, error);
  meps_read_cmyk_free(request.cmyk);
  return ok;
}

gboolean meps_gimp_read_picture(meps_read_ctx* ctx, const MepsGimpOptions* options,
                                MepsGimpPicture* picture, GError** error) {
  memset(picture, 0, sizeof *picture);
  if (!ReadWhole(ctx, options, picture, error) || !ReadExtras(ctx, picture, error)) {
    meps_gimp_picture_clear(picture);
    return FALSE;
  }
  if (picture->base == MEPS_GIMP_INDEXED) IndexBilevel(picture);
  return TRUE;
}

gboolean meps_gimp_read_thumbnail(meps_read_ctx* ctx, int32_t size, MepsGimpPicture* picture,
                                  GError** error) {
  memset(picture, 0, sizeof *picture);
  meps_read_image whole;
  if (!PlanWhole(ctx, &whole, error)) return FALSE;
  meps_read_request request;
  meps_read_request_init(&request);
  request.region = MEPS_READ_FITTED_THUMBNAIL;
  request.width = CLAMP(size, 1, 4096);
  meps_read_image thumbnail;
  int status = meps_read_plan(ctx, &request, &thumbnail);
  if (status != MEPS_READ_OK) return ReadFailure(error, ctx, status);
  picture->base = MEPS_GIMP_RGB;
  picture->alpha = thumbnail.kind == MEPS_READ_KIND_RGBA;
  request.format = picture->alpha ? MEPS_READ_RGBA8 : MEPS_READ_RGB8;
  if (!Decode(ctx, &request, picture, error)) {
    meps_gimp_picture_clear(picture);
    return FALSE;
  }
  picture->file_width = whole.width;
  picture->file_height = whole.height;
  return TRUE;
}

void meps_gimp_picture_clear(MepsGimpPicture* picture) {
  for (size_t i = 0; i < picture->stroke_count; ++i) g_free(picture->strokes[i].coordinates);
  g_free(picture->strokes);
  g_free(picture->path_name);
  g_free(picture->duotone);
  g_free(picture->pixels);
  memset(picture, 0, sizeof *picture);
}
