/* The libvips loaders of MOSAIC-WERK bitmap EPS files, over libmeps-read:
 * mepsload (a file) and mepsload_source (a VipsSource). The header is the
 * library's plan of the picture, nothing decoded; the pixels are decoded
 * into memory when they are first asked for, at the size the shrink option
 * asks by the filter's own reduction. */
#define _GNU_SOURCE
#include <gmodule.h>
#include <meps/read.h>
#include <string.h>
#include <vips/vips.h>

/* Enough of a file's start for meps_read_sniff to find the creator line
 * of any file whose PostScript follows its DOS EPS header. */
enum { kSniffBytes = 4096 + 30 };

/* Asked before libvips' ImageMagick loader (priority -100), which would
 * hand every EPS file to Ghostscript, and before loaders by suffix. */
enum { kPriority = 200 };

static const char* kClipPathField = "meps-clip-path";

typedef struct _VipsForeignLoadMeps {
  VipsForeignLoad parent_object;

  VipsSource* source;
  /* Reduce by this integer factor on both axes, as jpegload does. */
  int shrink;

  meps_read_ctx* ctx;
  meps_read_request request;
  /* What the request decodes, and the size loaded: smaller where libvips
   * shrinks the decoded picture after. */
  meps_read_image image;
  int32_t width;
  int32_t height;
  gboolean shrink_after;

  /* The picture is decoded when its first pixels are asked for, once,
   * under the lock; the library's words for a failure are kept for every
   * later ask. */
  GMutex lock;
  gboolean tried;
  VipsImage* pixels;
  char* failure;
} VipsForeignLoadMeps;

typedef VipsForeignLoadClass VipsForeignLoadMepsClass;

G_DEFINE_ABSTRACT_TYPE(VipsForeignLoadMeps, vips_foreign_load_meps, VIPS_TYPE_FOREIGN_LOAD)

static void ReadError(VipsForeignLoadMeps* meps, int status) {
  const char* words = meps->ctx != NULL ? meps_read_message(meps->ctx) : "";
  g_free(meps->failure);
  meps->failure = g_strdup(words[0] != '\0' ? words : meps_read_strerror(status));
  vips_error(VIPS_OBJECT_GET_CLASS(meps)->nickname, "%s", meps->failure);
}

static gboolean SniffSource(VipsSource* source) {
  unsigned char* head;
  gint64 got = vips_source_sniff_at_most(source, &head, kSniffBytes);
  /* Fewer bytes than asked are the whole file: "more" means no. */
  return got > 0 && meps_read_sniff(head, (size_t)got, NULL) == MEPS_READ_SNIFF_YES;
}

static void vips_foreign_load_meps_dispose(GObject* gobject) {
  VipsForeignLoadMeps* meps = (VipsForeignLoadMeps*)gobject;
  meps_read_free(meps->ctx);
  meps->ctx = NULL;
  VIPS_UNREF(meps->source);
  VIPS_UNREF(meps->pixels);
  G_OBJECT_CLASS(vips_foreign_load_meps_parent_class)->dispose(gobject);
}

static void vips_foreign_load_meps_finalize(GObject* gobject) {
  VipsForeignLoadMeps* meps = (VipsForeignLoadMeps*)gobject;
  g_free(meps->failure);
  g_mutex_clear(&meps->lock);
  G_OBJECT_CLASS(vips_foreign_load_meps_parent_class)->finalize(gobject);
}

/* A file on disk is read by position; any other source is mapped, or read
 * into memory where it cannot be, and copied into the context. */
static int OpenSource(VipsForeignLoadMeps* meps) {
  meps->ctx = meps_read_new();
  if (meps->ctx == NULL) {
    ReadError(meps, MEPS_READ_ERR_MEMORY);
    return -1;
  }
  const char* filename = vips_connection_filename(VIPS_CONNECTION(meps->source));
  int status;
  if (filename != NULL && vips_source_is_file(meps->source)) {
    status = meps_read_open_path(meps->ctx, filename);
  } else {
    size_t length;
    const void* data = vips_source_map(meps->source, &length);
    if (data == NULL) return -1;
    status = meps_read_open_memory(meps->ctx, data, length);
  }
  if (status != MEPS_READ_OK) {
    ReadError(meps, status);
    return -1;
  }
  return 0;
}

/* The filter's reduction to width x height where it makes one (not of 2
 * or 4 bits a pixel, nor to a side of 1); else the whole picture, which
 * libvips shrinks once it is decoded. */
static void PlanShrink(VipsForeignLoadMeps* meps, int32_t width, int32_t height) {
  meps_read_request resample = meps->request;
  resample.region = MEPS_READ_RESAMPLE;
  resample.width = width;
  resample.height = height;
  meps_read_image image;
  if (width >= 2 && height >= 2 && meps_read_plan(meps->ctx, &resample, &image) == MEPS_READ_OK) {
    meps->request = resample;
    meps->image = image;
  } else {
    meps->shrink_after = TRUE;
  }
  meps->width = width;
  meps->height = height;
}

/* The whole picture, or with shrink its size divided by it, rounded up as
 * jpegload rounds. The plan checks that the file can hold the rows its
 * header claims, so a file cut short fails before its memory image is
 * allocated. */
static int PlanPicture(VipsForeignLoadMeps* meps) {
  meps_read_request_init(&meps->request);
  int status = meps_read_plan(meps->ctx, &meps->request, &meps->image);
  if (status != MEPS_READ_OK) {
    ReadError(meps, status);
    return -1;
  }
  meps->width = meps->image.width;
  meps->height = meps->image.height;
  int32_t width = (meps->width + meps->shrink - 1) / meps->shrink;
  int32_t height = (meps->height + meps->shrink - 1) / meps->shrink;
  if (width != meps->width || height != meps->height) PlanShrink(meps, width, height);
  return 0;
}

/* Grey kinds come as bytes, 1 bit as 0 and 255; RGB, RGBA and CMYK as
 * they are. */
static void ChooseFormat(VipsForeignLoadMeps* meps, int* bands,
                         VipsInterpretation* interpretation) {
  switch (meps->image.kind) {
    case MEPS_READ_KIND_RGB:
      *bands = 3;
      *interpretation = VIPS_INTERPRETATION_sRGB;
      break;
    case MEPS_READ_KIND_RGBA:
      *bands = 4;
      *interpretation = VIPS_INTERPRETATION_sRGB;
      break;
    case MEPS_READ_KIND_CMYK:
      *bands = 4;
      *interpretation = VIPS_INTERPRETATION_CMYK;
      break;
    default:
      meps->request.format = MEPS_READ_GREY8;
      *bands = 1;
      *interpretation = VIPS_INTERPRETATION_B_W;
      break;
  }
}

/* Pixels per kilometre as libvips' pixels per millimetre; 72 dpi where the
 * file gives none, as libvips assumes. */
static double PerMillimetre(int32_t per_kilometre) {
  return per_kilometre > 0 ? per_kilometre / 1e6 : 72.0 / 25.4;
}

static gboolean IsProfileFile(const char* path) {
  return g_file_test(path, G_FILE_TEST_IS_REGULAR);
}

/* Ghostscript's own layout, share/ghostscript/VERSION/iccprofiles: the
 * newest version's profile. */
static char* InGhostscriptFolders(const char* share) {
  char* folder = g_build_filename(share, "ghostscript", NULL);
  GDir* versions = g_dir_open(folder, 0, NULL);
  char* newest = NULL;
  const char* newest_version = NULL;
  const char* version;
  while (versions != NULL && (version = g_dir_read_name(versions)) != NULL) {
    char* candidate = g_build_filename(folder, version, "iccprofiles", "default_cmyk.icc", NULL);
    if (IsProfileFile(candidate) && (newest == NULL || strverscmp(version, newest_version) > 0)) {
      g_free(newest);
      newest = candidate;
      newest_version = version;
    } else {
      g_free(candidate);
    }
  }
  /* newest_version points into the listing until it closes. */
  if (versions != NULL) g_dir_close(versions);
  g_free(folder);
  return newest;
}

/* The profile libmeps-read turns CMYK into sRGB with: Ghostscript's
 * default_cmyk.icc under color/icc/ghostscript of XDG_DATA_DIRS, else in
 * Ghostscript's own folders. */
static char* DefaultCmykProfile(void) {
  const char* listed = g_getenv("XDG_DATA_DIRS");
  char** folders = g_strsplit(
      listed != NULL && listed[0] != '\0' ? listed : "/usr/local/share:/usr/share", ":", -1);
  char* found = NULL;
  for (char** folder = folders; found == NULL && *folder != NULL; ++folder) {
    if ((*folder)[0] == '\0') continue;
    char* candidate =
        g_build_filename(*folder, "color", "icc", "ghostscript", "default_cmyk.icc", NULL);
    if (IsProfileFile(candidate)) {
      found = candidate;
    } else {
      g_free(candidate);
    }
  }
  for (char** folder = folders; found == NULL && *folder != NULL; ++folder) {
    if ((*folder)[0] != '\0') found = InGhostscriptFolders(*folder);
  }
  g_strfreev(folders);
  return found;
}

/* Without the profile, libvips' own CMYK profile serves. */
static void AttachCmykProfile(VipsImage* out) {
  char* path = DefaultCmykProfile();
  gchar* bytes;
  gsize size;
  if (path != NULL && g_file_get_contents(path, &bytes, &size, NULL)) {
    vips_image_set_blob_copy(out, VIPS_META_ICC_NAME, bytes, size);
    g_free(bytes);
  }
  g_free(path);
}

/* Unreadable extras cost the path, not the picture. */
static void AttachClipPath(VipsForeignLoadMeps* meps, VipsImage* out) {
  meps_read_extras extras;
  if (meps_read_get_extras(meps->ctx, &extras) == MEPS_READ_OK && extras.has_clipping_path)
    vips_image_set_string(out, kClipPathField, extras.path_svg);
}

/* A picture of width x height; its resolution follows the size loaded. */
static void SetGeometry(VipsForeignLoadMeps* meps, VipsImage* out, int32_t width, int32_t height) {
  int bands;
  VipsInterpretation interpretation;
  ChooseFormat(meps, &bands, &interpretation);
  double x_scale = (double)meps->width / meps->image.width;
  double y_scale = (double)meps->height / meps->image.height;
  vips_image_init_fields(out, width, height, bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         interpretation, PerMillimetre(meps->image.x_resolution) * x_scale,
                         PerMillimetre(meps->image.y_resolution) * y_scale);
}

static void SetMetadata(VipsForeignLoadMeps* meps, VipsImage* out) {
  if (meps->image.kind == MEPS_READ_KIND_CMYK) AttachCmykProfile(out);
  if (meps->request.region == MEPS_READ_WHOLE && !meps->shrink_after) AttachClipPath(meps, out);
}

/* The request's pixels in a memory image. */
static VipsImage* Decode(VipsForeignLoadMeps* meps) {
  VipsImage* image = vips_image_new_memory();
  SetGeometry(meps, image, meps->image.width, meps->image.height);
  if (vips_image_write_prepare(image) != 0) {
    g_object_unref(image);
    return NULL;
  }
  /* A memory image's lines follow one another without padding. */
  size_t stride = (size_t)image->Xsize * (size_t)image->Bands;
  int status = meps_read_decode(meps->ctx, &meps->request, image->data, stride,
                                stride * (size_t)image->Ysize);
  if (status != MEPS_READ_OK) {
    ReadError(meps, status);
    g_object_unref(image);
    return NULL;
  }
  return image;
}

/* The pixels at the size loaded, in memory. */
static VipsImage* Load(VipsForeignLoadMeps* meps) {
  VipsImage* decoded = Decode(meps);
  if (decoded == NULL || !meps->shrink_after) return decoded;
  /* No side shrinks below 1, as the size planned assumes. */
  VipsImage* shrunk = NULL;
  int status = vips_shrink(decoded, &shrunk, VIPS_MIN(meps->shrink, decoded->Xsize),
                           VIPS_MIN(meps->shrink, decoded->Ysize), "ceil", TRUE, NULL);
  g_object_unref(decoded);
  if (status != 0) return NULL;
  VipsImage* loaded = vips_image_copy_memory(shrunk);
  g_object_unref(shrunk);
  return loaded;
}

/* The first call loads the picture, on whichever thread asks first; a
 * failure fails that region's pixels, as a read error does. */
static VipsImage* LoadedPixels(VipsForeignLoadMeps* meps) {
  g_mutex_lock(&meps->lock);
  if (!meps->tried) {
    meps->tried = TRUE;
    meps->pixels = Load(meps);
    /* The file is no longer needed. */
    meps_read_free(meps->ctx);
    meps->ctx = NULL;
  } else if (meps->pixels == NULL && meps->failure != NULL &&
             strstr(vips_error_buffer(), meps->failure) == NULL) {
    /* Once in the error buffer, whichever thread asks. */
    vips_error(VIPS_OBJECT_GET_CLASS(meps)->nickname, "%s", meps->failure);
  }
  g_mutex_unlock(&meps->lock);
  return meps->pixels;
}

static int GenerateRegion(VipsRegion* out, void* seq, void* a, void* b, gboolean* stop) {
  (void)seq;
  (void)b;
  (void)stop;
  VipsImage* pixels = LoadedPixels((VipsForeignLoadMeps*)a);
  if (pixels == NULL) return -1;
  const VipsRect* area = &out->valid;
  size_t pel = (size_t)pixels->Bands;
  size_t stride = pel * (size_t)pixels->Xsize;
  for (int y = 0; y < area->height; ++y) {
    const VipsPel* from =
        pixels->data + (size_t)(area->top + y) * stride + (size_t)area->left * pel;
    memcpy(out->data + (size_t)y * (size_t)out->bpl, from, pel * (size_t)area->width);
  }
  return 0;
}

static int vips_foreign_load_meps_header(VipsForeignLoad* load) {
  VipsForeignLoadMeps* meps = (VipsForeignLoadMeps*)load;
  if (OpenSource(meps) != 0 || PlanPicture(meps) != 0) return -1;
  SetGeometry(meps, load->out, meps->width, meps->height);
  SetMetadata(meps, load->out);
  if (vips_image_pipelinev(load->out, VIPS_DEMAND_STYLE_THINSTRIP, NULL) != 0) return -1;
  VIPS_SETSTR(load->out->filename, vips_connection_filename(VIPS_CONNECTION(meps->source)));
  return vips_image_generate(load->out, NULL, GenerateRegion, NULL, meps, NULL);
}

static VipsForeignFlags vips_foreign_load_meps_get_flags(VipsForeignLoad* load) {
  (void)load;
  return VIPS_FOREIGN_SEQUENTIAL;
}

/* What libvips' VIPS_ARG_ macros do, without their sign conversions. */
static void InstallArgument(gpointer class, GParamSpec* pspec, VipsArgumentFlags flags,
                            int priority, glong offset) {
  g_object_class_install_property(G_OBJECT_CLASS(class), (guint)vips_argument_get_id(), pspec);
  vips_object_class_install_argument(VIPS_OBJECT_CLASS(class), pspec, flags, priority,
                                     (guint)offset);
}

static const char* kSuffixes[] = {".eps", ".epsf", ".epsi", NULL};

static void vips_foreign_load_meps_class_init(VipsForeignLoadMepsClass* class) {
  GObjectClass* gobject_class = G_OBJECT_CLASS(class);
  VipsObjectClass* object_class = VIPS_OBJECT_CLASS(class);
  VipsForeignClass* foreign_class = VIPS_FOREIGN_CLASS(class);
  VipsForeignLoadClass* load_class = VIPS_FOREIGN_LOAD_CLASS(class);

  gobject_class->dispose = vips_foreign_load_meps_dispose;
  gobject_class->finalize = vips_foreign_load_meps_finalize;
  gobject_class->set_property = vips_object_set_property;
  gobject_class->get_property = vips_object_get_property;

  object_class->nickname = "mepsload_base";
  object_class->description = "load a Tavro MOSAIC-WERK bitmap EPS file";

  foreign_class->priority = kPriority;
  foreign_class->suffs = kSuffixes;

  load_class->get_flags = vips_foreign_load_meps_get_flags;
  load_class->header = vips_foreign_load_meps_header;

  InstallArgument(class,
                  g_param_spec_int("shrink", "Shrink", "Shrink factor on load", 1, 1000000, 1,
                                   G_PARAM_READWRITE),
                  VIPS_ARGUMENT_OPTIONAL_INPUT, 20, G_STRUCT_OFFSET(VipsForeignLoadMeps, shrink));
}

static void vips_foreign_load_meps_init(VipsForeignLoadMeps* meps) {
  g_mutex_init(&meps->lock);
  meps->shrink = 1;
}

typedef struct _VipsForeignLoadMepsFile {
  VipsForeignLoadMeps parent_object;
  char* filename;
} VipsForeignLoadMepsFile;

typedef VipsForeignLoadMepsClass VipsForeignLoadMepsFileClass;

G_DEFINE_TYPE(VipsForeignLoadMepsFile, vips_foreign_load_meps_file,
              vips_foreign_load_meps_get_type())

static int vips_foreign_load_meps_file_build(VipsObject* object) {
  VipsForeignLoadMeps* meps = (VipsForeignLoadMeps*)object;
  VipsForeignLoadMepsFile* file = (VipsForeignLoadMepsFile*)object;
  if (file->filename != NULL && (meps->source = vips_source_new_from_file(file->filename)) == NULL)
    return -1;
  return VIPS_OBJECT_CLASS(vips_foreign_load_meps_file_parent_class)->build(object);
}

static gboolean vips_foreign_load_meps_file_is_a(const char* filename) {
  VipsSource* source = vips_source_new_from_file(filename);
  if (source == NULL) return FALSE;
  gboolean claimed = SniffSource(source);
  g_object_unref(source);
  return claimed;
}

static void vips_foreign_load_meps_file_class_init(VipsForeignLoadMepsFileClass* class) {
  GObjectClass* gobject_class = G_OBJECT_CLASS(class);
  VipsObjectClass* object_class = VIPS_OBJECT_CLASS(class);
  VipsForeignLoadClass* load_class = VIPS_FOREIGN_LOAD_CLASS(class);

  gobject_class->set_property = vips_object_set_property;
  gobject_class->get_property = vips_object_get_property;

  object_class->nickname = "mepsload";
  object_class->description = "load a Tavro MOSAIC-WERK bitmap EPS file";
  object_class->build = vips_foreign_load_meps_file_build;

  load_class->is_a = vips_foreign_load_meps_file_is_a;

  InstallArgument(
      class,
      g_param_spec_string("filename", "Filename", "Filename to load from", NULL, G_PARAM_READWRITE),
      VIPS_ARGUMENT_REQUIRED_INPUT, 1, G_STRUCT_OFFSET(VipsForeignLoadMepsFile, filename));
}

static void vips_foreign_load_meps_file_init(VipsForeignLoadMepsFile* file) {
  (void)file;
}

typedef struct _VipsForeignLoadMepsSource {
  VipsForeignLoadMeps parent_object;
  VipsSource* input;
} VipsForeignLoadMepsSource;

typedef VipsForeignLoadMepsClass VipsForeignLoadMepsSourceClass;

G_DEFINE_TYPE(VipsForeignLoadMepsSource, vips_foreign_load_meps_source,
              vips_foreign_load_meps_get_type())

static int vips_foreign_load_meps_source_build(VipsObject* object) {
  VipsForeignLoadMeps* meps = (VipsForeignLoadMeps*)object;
  VipsForeignLoadMepsSource* source = (VipsForeignLoadMepsSource*)object;
  if (source->input != NULL) {
    meps->source = source->input;
    g_object_ref(meps->source);
  }
  return VIPS_OBJECT_CLASS(vips_foreign_load_meps_source_parent_class)->build(object);
}

static void vips_foreign_load_meps_source_class_init(VipsForeignLoadMepsSourceClass* class) {
  GObjectClass* gobject_class = G_OBJECT_CLASS(class);
  VipsObjectClass* object_class = VIPS_OBJECT_CLASS(class);
  VipsOperationClass* operation_class = VIPS_OPERATION_CLASS(class);
  VipsForeignLoadClass* load_class = VIPS_FOREIGN_LOAD_CLASS(class);

  gobject_class->set_property = vips_object_set_property;
  gobject_class->get_property = vips_object_get_property;

  object_class->nickname = "mepsload_source";
  object_class->description = "load a Tavro MOSAIC-WERK bitmap EPS file from a source";
  object_class->build = vips_foreign_load_meps_source_build;

  /* A source is read once; the same call twice must not share it. */
  operation_class->flags |= VIPS_OPERATION_NOCACHE;

  load_class->is_a_source = SniffSource;

  InstallArgument(class,
                  g_param_spec_object("source", "Source", "Source to load from", VIPS_TYPE_SOURCE,
                                      G_PARAM_READWRITE),
                  VIPS_ARGUMENT_REQUIRED_INPUT, 1,
                  G_STRUCT_OFFSET(VipsForeignLoadMepsSource, input));
}

static void vips_foreign_load_meps_source_init(VipsForeignLoadMepsSource* source) {
  (void)source;
}

G_MODULE_EXPORT const gchar* g_module_check_init(GModule* module);

/* libvips opens its modules and never closes them; the types stay
 * registered, so the code must stay too. */
const gchar* g_module_check_init(GModule* module) {
  g_module_make_resident(module);
  vips_foreign_load_meps_file_get_type();
  vips_foreign_load_meps_source_get_type();
  return NULL;
}
