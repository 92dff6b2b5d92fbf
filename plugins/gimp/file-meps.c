/* file-meps: GIMP 2.10's loader of MOSAIC-WERK bitmap EPS files, over
 * libmeps-read. The picture comes as one layer at the file's own size and
 * resolution, the clipping path as a path and the duotone block as a
 * parasite; CMYK arrives in sRGB, GIMP 2.10 having no CMYK images. */
#include <libgimp/gimp.h>
#include <string.h>

#include "gimp_picture.h"

/* Query registers under these two names and Run tells its calls apart by comparing with them, so a
   new procedure needs both a registration and a branch there. */
#define LOAD_PROC "file-meps-load"
#define THUMB_PROC "file-meps-load-thumb"
#define DUOTONE_PARASITE "meps-duotone"

/* Where the creator line may stand in GIMP's magic, which tests bytes at
 * fixed offsets only: the second line, after a first line of 23 bytes
 * ("%!PS-Adobe-3.0 EPSF-3.0") and one or two end-of-line bytes, in a
 * plain file and behind a DOS EPS header of 30 bytes. Any other file
 * still reaches this plug-in when it is chosen by hand, and the load
 * judges every file by meps_read_sniff. */
enum { kDosHeaderBytes = 30, kFirstLineBytes = 23 };
/* Each space is written as the octal escape \040, which the magic decodes to one byte. In the file
   the line is therefore 10 + 1 + 5 + 1 + 11 + 1 = 29 bytes, as kCreatorBytes says, though this C
   string is longer. */
static const char kCreatorMagic[] = "%%Creator:\\040Tavro\\040MOSAIC-WERK\\040";
enum { kCreatorBytes = 29 };

/* Version 7 and later: a first digit from 7, or any first digit but 0
 * followed by a second. A longer magic than file-ps's "%!" wins in GIMP's
 * choice, so these files come here and every other EPS goes there. */
static void AppendCreatorMagic(GString* magic, const char* dos, long creator) {
  /* The version's first digit stands right behind the creator text: with the creator line at 24,
     it is byte 24 + 29 = 53. */
  long digit = creator + kCreatorBytes;
  /* An "&" after an offset ties that test to the next one, and a test without it ends an
     alternative. Bytes compare as character codes: over 54 and under 58 is "7" to "9". */
  g_string_append_printf(magic, "%s%ld&,string,%s,%ld&,byte,>54,%ld,byte,<58,", dos, creator,
                         kCreatorMagic, digit, digit);
  /* The second alternative repeats the DOS and creator tests, since nothing carries over from the
     first. It takes "10" by "1" and "0", but not "6.0", whose second byte "." is 46 and fails the
     test for over 47. */
  g_string_append_printf(magic,
                         "%s%ld&,string,%s,%ld&,byte,>48,%ld&,byte,<58,%ld&,byte,>47,%ld,byte,<58,",
                         dos, creator, kCreatorMagic, digit, digit, digit + 1, digit + 1);
}

/* Builds eight alternatives: one or two end-of-line bytes, plain or behind a DOS header, and two
   version forms for each. The creator line is thus sought at 24, 25, 54 and 55. The caller frees
   the string. */
static gchar* Magic(void) {
  GString* magic = g_string_new(NULL);
  for (long line_end = 1; line_end <= 2; ++line_end) {
    AppendCreatorMagic(magic, "", kFirstLineBytes + line_end);
    AppendCreatorMagic(magic, "0&,long,0xc5d0d3c6,", kDosHeaderBytes + kFirstLineBytes + line_end);
  }
  /* Each alternative ends in a comma to take the next, so the last one is cut off. */
  g_string_truncate(magic, magic->len - 1);
  return g_string_free(magic, FALSE);
}

/* The procedures are installed before the handlers that refer to them by name are registered. */
static void Query(void) {
  /* Load reads these by position: the filename is param[1] and the profile param[3]. Reordering
     them means changing Load too. */
  static const GimpParamDef load_args[] = {
      {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
      {GIMP_PDB_STRING, "filename", "The name of the file to load"},
      {GIMP_PDB_STRING, "raw-filename", "The name entered"},
      {GIMP_PDB_STRING, "cmyk-profile",
       "How CMYK becomes sRGB: a CMYK ICC profile's path, \"none\" for the plain formula, "
       "empty for the default profile"},
  };
  static const GimpParamDef load_values[] = {{GIMP_PDB_IMAGE, "image", "Output image"}};
  static const GimpParamDef thumb_args[] = {
      {GIMP_PDB_STRING, "filename", "The name of the file to load"},
      {GIMP_PDB_INT32, "thumb-size", "Preferred thumbnail size"},
  };
  /* The status goes ahead of these in the answer, so LoadThumbnail fills them in at values[1] to
     values[3]. */
  static const GimpParamDef thumb_values[] = {
      {GIMP_PDB_IMAGE, "image", "Thumbnail image"},
      {GIMP_PDB_INT32, "image-width", "Width of the full-sized image"},
      {GIMP_PDB_INT32, "image-height", "Height of the full-sized image"},
  };
  gimp_install_procedure(LOAD_PROC, "Loads Tavro MOSAIC-WERK bitmap EPS files",
                         "Reads the pixel data of the paint program's EPS files without a "
                         "PostScript interpreter, with their clipping path and duotone block.",
                         "MEPS developers", "MEPS developers", "2026",
                         "Tavro MOSAIC-WERK bitmap EPS", NULL, GIMP_PLUGIN, G_N_ELEMENTS(load_args),
                         G_N_ELEMENTS(load_values), load_args, load_values);
  gimp_install_procedure(THUMB_PROC, "Loads a thumbnail of a Tavro MOSAIC-WERK bitmap EPS file",
                         "The DOS EPS preview, else the pixel data reduced.", "MEPS developers",
                         "MEPS developers", "2026", NULL, NULL, GIMP_PLUGIN,
                         G_N_ELEMENTS(thumb_args), G_N_ELEMENTS(thumb_values), thumb_args,
                         thumb_values);
  gimp_register_file_handler_mime(LOAD_PROC, "image/x-mosaic-werk-eps");
  gchar* magic = Magic();
  gimp_register_magic_load_handler(LOAD_PROC, "eps,epsf", "", magic);
  g_free(magic);
  gimp_register_thumbnail_loader(LOAD_PROC, THUMB_PROC);
}

static GimpImageBaseType BaseType(const MepsGimpPicture* picture) {
  switch (picture->base) {
    case MEPS_GIMP_INDEXED:
      return GIMP_INDEXED;
    case MEPS_GIMP_GREY:
      return GIMP_GRAY;
    default:
      return GIMP_RGB;
  }
}

/* Must stay in step with BaseType, as GIMP takes only layers that match the image's base type.
   Alpha counts for RGB alone. */
static GimpImageType LayerType(const MepsGimpPicture* picture) {
  switch (picture->base) {
    case MEPS_GIMP_INDEXED:
      return GIMP_INDEXED_IMAGE;
    case MEPS_GIMP_GREY:
      return GIMP_GRAY_IMAGE;
    default:
      return picture->alpha ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE;
  }
}

static void AddLayer(gint32 image, const MepsGimpPicture* picture) {
  gint32 layer =
      gimp_layer_new(image, "Background", picture->width, picture->height, LayerType(picture),
                     100.0, gimp_image_get_default_new_layer_mode(image));
  gimp_image_insert_layer(image, layer, -1, 0);
  GeglBuffer* buffer = gimp_drawable_get_buffer(layer);
  /* The pixels go in with the layer's own format, so nothing is converted, and row_bytes gives the
     distance between rows. */
  gegl_buffer_set(buffer, GEGL_RECTANGLE(0, 0, picture->width, picture->height), 0,
                  gimp_drawable_get_format(layer), picture->pixels, (gint)picture->row_bytes);
  /* Dropping the reference also flushes the written tiles to GIMP, so it has to happen before the
     image is handed over. */
  g_object_unref(buffer);
}

static void AddPath(gint32 image, const MepsGimpPicture* picture) {
  gint32 vectors = gimp_vectors_new(image, picture->path_name);
  gimp_image_insert_vectors(image, vectors, 0, -1);
  for (size_t i = 0; i < picture->stroke_count; ++i) {
    const MepsGimpStroke* stroke = &picture->strokes[i];
    /* The count is of numbers, not of points: an anchor has three points of x and y, so three
       anchors give 18. */
    gimp_vectors_stroke_new_from_points(vectors, GIMP_VECTORS_STROKE_TYPE_BEZIER,
                                        (gint)stroke->coordinate_count, stroke->coordinates,
                                        stroke->closed);
  }
}

/* The duotone block's bytes as in the file, kept with the image. */
static void AddDuotone(gint32 image, const MepsGimpPicture* picture) {
  /* The parasite holds a copy of the bytes, and attaching it gives the image another. Both the
     parasite here and the picture's block can then be freed. Being persistent, it is saved with
     the image in XCF. */
  GimpParasite* parasite = gimp_parasite_new(DUOTONE_PARASITE, GIMP_PARASITE_PERSISTENT,
                                             (guint32)picture->duotone_size, picture->duotone);
  gimp_image_attach_parasite(image, parasite);
  gimp_parasite_free(parasite);
}

/* Serves both procedures. A thumbnail's picture starts zeroed and gets no path or duotone, so
   those steps drop out for it. */
static gint32 NewImage(const char* filename, const MepsGimpPicture* picture) {
  gint32 image = gimp_image_new(picture->width, picture->height, BaseType(picture));
  gimp_image_set_filename(image, filename);
  /* A resolution of 0 means the file gives none, and the image then keeps GIMP's default. */
  if (picture->x_dpi > 0 && picture->y_dpi > 0)
    gimp_image_set_resolution(image, picture->x_dpi, picture->y_dpi);
  /* The colormap goes in before the layer, because the format of an indexed drawable is made from
     the image's colormap. The 2 counts colours, not the palette's 6 bytes. */
  if (picture->base == MEPS_GIMP_INDEXED) gimp_image_set_colormap(image, picture->palette, 2);
  AddLayer(image, picture);
  if (picture->has_path) AddPath(image, picture);
  if (picture->has_duotone) AddDuotone(image, picture);
  return image;
}

static int Progress(void* data, int percent) {
  (void)data;
  /* GIMP wants a fraction, so 50 becomes 0.5. The divisor is a double because whole-number
     division would give 0 up to 99. */
  gimp_progress_update(percent / 100.0);
  return 0;
}

static gboolean ReadPicture(const char* filename, const char* cmyk_profile,
                            MepsGimpPicture* picture, GError** error) {
  meps_read_ctx* ctx = meps_read_new();
  if (ctx == NULL) {
    g_set_error_literal(error, MEPS_GIMP_ERROR, 0, meps_read_strerror(MEPS_READ_ERR_MEMORY));
    return FALSE;
  }
  MepsGimpOptions options = {cmyk_profile, GIMP_MAX_IMAGE_SIZE, Progress, NULL};
  /* When the open fails, the read is skipped and the picture stays untouched, not even zeroed.
     When the read fails, it has cleared the picture itself. Either way error is set, which
     SetFailure relies on. */
  gboolean ok = meps_gimp_open_file(ctx, filename, error) &&
                meps_gimp_read_picture(ctx, &options, picture, error);
  /* The picture owns copies of its pixels, path and duotone block, so it outlives the context. */
  meps_read_free(ctx);
  return ok;
}

/* Takes no profile and reports no progress, unlike ReadPicture, but leaves picture and error in
   the same state on failure. */
static gboolean ReadThumbnail(const char* filename, gint size, MepsGimpPicture* picture,
                              GError** error) {
  meps_read_ctx* ctx = meps_read_new();
  if (ctx == NULL) {
    g_set_error_literal(error, MEPS_GIMP_ERROR, 0, meps_read_strerror(MEPS_READ_ERR_MEMORY));
    return FALSE;
  }
  gboolean ok = meps_gimp_open_file(ctx, filename, error) &&
                meps_gimp_read_thumbnail(ctx, size, picture, error);
  meps_read_free(ctx);
  return ok;
}

/* GIMP shows the words of a failed load from the value after the
 * status. They stay until the plug-in ends, after run returns. */
static void SetFailure(GimpParam* values, gint* count, const gchar* filename, GError* error) {
  static gchar* words = NULL;
  /* Frees the words of an earlier failure in the same process; on the first call this is NULL,
     which g_free accepts. */
  g_free(words);
  words = g_strdup_printf("%s: %s", gimp_filename_to_utf8(filename), error->message);
  /* Takes over the error, so callers must not use it afterwards. Its message has just been copied
     into words. */
  g_error_free(error);
  values[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
  values[1].type = GIMP_PDB_STRING;
  values[1].data.d_string = words;
  *count = 2;
}

/* The run mode in param[0] is not looked at, so interactive and other calls load alike, without a
   dialog. */
static void Load(gint nparams, const GimpParam* param, GimpParam* values, gint* count) {
  const gchar* filename = param[1].data.d_string;
  /* Run lets a call through with three arguments, so the profile may be missing. NULL then selects
     the default profile, as an empty string does. */
  const gchar* cmyk_profile = nparams > 3 ? param[3].data.d_string : NULL;
  gimp_progress_init_printf("Opening '%s'", gimp_filename_to_utf8(filename));
  /* Left uninitialised: after a failed read it must be neither used nor cleared, which is why the
     failure branch returns at once. */
  MepsGimpPicture picture;
  GError* error = NULL;
  if (!ReadPicture(filename, cmyk_profile, &picture, &error)) {
    SetFailure(values, count, filename, error);
    return;
  }
  values[1].type = GIMP_PDB_IMAGE;
  values[1].data.d_image = NewImage(filename, &picture);
  *count = 2;
  meps_gimp_picture_clear(&picture);
  gimp_progress_update(1.0);
}

static void LoadThumbnail(const GimpParam* param, GimpParam* values, gint* count) {
  const gchar* filename = param[0].data.d_string;
  MepsGimpPicture picture;
  GError* error = NULL;
  if (!ReadThumbnail(filename, param[1].data.d_int32, &picture, &error)) {
    SetFailure(values, count, filename, error);
    return;
  }
  values[1].type = GIMP_PDB_IMAGE;
  values[1].data.d_image = NewImage(filename, &picture);
  values[2].type = GIMP_PDB_INT32;
  /* The whole picture's size, not the thumbnail's. It has to be read before the clear below, which
     zeroes these fields. */
  values[2].data.d_int32 = picture.file_width;
  values[3].type = GIMP_PDB_INT32;
  values[3].data.d_int32 = picture.file_height;
  *count = 4;
  meps_gimp_picture_clear(&picture);
}

static void Run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals,
                GimpParam** return_vals) {
  /* Static because GIMP's library reads the values after Run has returned. Four is the largest
     answer: the status and the thumbnail's three values. */
  static GimpParam values[4];
  /* Needed before AddLayer works with a GEGL buffer. */
  gegl_init(NULL, NULL);
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = GIMP_PDB_SUCCESS;
  *nreturn_vals = 1;
  *return_vals = values;
  /* The counts guard the param entries that Load and LoadThumbnail read unconditionally. A call
     with too few falls through to the calling error, with the status as its only value. */
  if (strcmp(name, LOAD_PROC) == 0 && nparams >= 3) {
    Load(nparams, param, values, nreturn_vals);
  } else if (strcmp(name, THUMB_PROC) == 0 && nparams >= 2) {
    LoadThumbnail(param, values, nreturn_vals);
  } else {
    values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
  }
}

/* The empty entries are the init and quit hooks. GIMP calls Query to learn the procedures and Run
   to carry one out. */
const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, Query, Run};

MAIN()
