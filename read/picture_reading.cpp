/*
 * Takes a request to a finished picture: the plan fixes flags, rectangle and size, the import runs
 * on a session whose header is already read, and the rows pass through a trimmer into an
 * assembler. Decimation and the resolution come last, since both depend on what arrived. A failure
 * that carries a filter code leaves as FilterFailure from within DataFailure, so only data that
 * ends early comes back as words. Whether rows stand top down is asked of the session after its
 * import, which is why a crop may be read twice.
 */
#include "read/picture_reading.h"

#include <memory>
#include <utility>

#include "picture/picture.h"
#include "read/bilevel_decimation.h"
#include "read/extras_block.h"
#include "read/picture_import.h"
#include "read/sub_byte_rows.h"
#include "support/errors.h"

namespace meps {

namespace {

// A plain import of the whole picture with the rows thrown away, to learn
// after which row the data ends: a cropped or resampled import cannot
// tell, since it skips or drops rows.
int32_t RowsBeforeTheDataEnds(const FilterLibrary& filter, const EpsInput& input) {
  FilterSession session(filter, input);
  session.ReadHeader();
  return session.Import(0, {}, nullptr, nullptr).rows;
}

std::string DescribeDataEnd(int32_t rows, int32_t of, const EpsInput& input) {
  const std::string hint = DataEndHint(input);
  if (rows == 0) return "the pixel data is missing or ends before its first row" + hint;
  return "the pixel data ends early after row " + std::to_string(rows) + " of " +
         std::to_string(of) + hint;
}

std::string DescribeImportFailure(const FilterLibrary& filter, const ImportOutcome& outcome,
                                  const Plan& plan, const Header& header, const EpsInput& input) {
  const uint32_t code = outcome.errorCode;
  // The header was read by then: this is the resampled import's missing
  // data.
  if (code == errorNotMosaicWerk) return WithCode("the pixel data cannot be found", code);
  if (code != 0) return DescribeHeaderError(code, input);
  // A 1-bit picture to be decimated keeps flags 0 and no crop, so it counts as whole too and its
  // own row count serves. For a crop or a filter resample, the rows are counted by a second import
  // on a separate session.
  const bool whole = plan.flags == 0 && !plan.crop;
  return DescribeDataEnd(whole ? outcome.rows : RowsBeforeTheDataEnds(filter, input), header.height,
                         input);
}

std::string DescribeThumbnailFailure(const ImportOutcome& outcome, const EpsInput& input) {
  switch (outcome.errorCode) {
    case errorUnsupported:
      return WithCode("the preview cannot be read", outcome.errorCode);
    case errorIncomplete:
      return WithCode("the host library gave no record for the preview", outcome.errorCode);
    case 0:
      return "the thumbnail import failed (no code given)";
    default:
      break;
  }
  return DescribeHeaderError(outcome.errorCode, input);
}

// The rows of one import, as the picture takes them.
struct PictureRows {
  // The trimmer keeps a reference to the assembler beside it, so the assembler must be declared
  // first, and the object must stay where it was built: in a copy, the trimmer would still feed
  // the old assembler.
  PictureRows(const Header& header, const Plan& plan, bool whiteRows)
      : assembler(header, plan.width, plan.height, whiteRows),
        trimmer(assembler, header.bitsPerPixel, plan.leadingPixels) {}
  PictureAssembler assembler;
  LeadingPixelTrimmer trimmer;
};

// The filter counts a crop's rows from the first data row up, taking it as
// the bottom row; but a file with a duotone block holds its rows from the
// top down (the filter then reverses the row indices), so there the crop
// must be asked for upside down to get the rows meant.
RECT UpsideDown(const RECT& rect, int32_t height) {
  // Mirrors the rows and leaves the columns: in a picture 100 rows high, rows 10 to 29 become 70
  // to 89. Top and bottom swap roles, so the result still has top <= bottom.
  return {rect.left, height - 1 - rect.bottom, rect.right, height - 1 - rect.top};
}

bool NeedsUpsideDownCrop(const Plan& plan, const Header& header, const FilterSession& session) {
  // A crop that is its own mirror image needs no second reading: with 100 rows, 20 to 79 mirrors
  // to 20 to 79. This is tested first, so the extras are parsed only where the answer matters.
  return plan.crop && plan.rect.top != header.height - 1 - plan.rect.bottom &&
         RowsStandTopDown(session);
}

}  // namespace

std::string DataFailure(const FilterLibrary& filter, const ImportOutcome& outcome, const Plan& plan,
                        const Header& header, const EpsInput& input) {
  const std::string failure = DescribeImportFailure(filter, outcome, plan, header, input);
  if (outcome.errorCode != 0) throw FilterFailure(failure, outcome.errorCode);
  return failure;
}

std::string PartialDamage(const std::string& failure, int32_t missingRows) {
  return failure + "; its " + std::to_string(missingRows) + " missing row" +
         (missingRows == 1 ? " is" : "s are") + " white";
}

bool RowsStandTopDown(const FilterSession& session) {
  const uint8_t* block = session.ExtrasBlock();
  return block != nullptr && ParseExtras(ExtrasBytes(block)).duotone.has_value();
}

Resolution PlannedResolution(const Plan& plan, const Header& header, Size delivered) {
  // A crop keeps the header's resolution, since it leaves the scale alone. The delivered size is
  // passed in because a plan with decimateTo still holds the full width and height.
  if (plan.flags != flagResample && !plan.decimateTo)
    return {header.xResolution, header.yResolution};
  return {ScaledResolution(header.xResolution, delivered.width, header.width),
          ScaledResolution(header.yResolution, delivered.height, header.height)};
}

ImportOutcome ImportPlannedRows(const FilterLibrary& filter, FilterSession& session,
                                const Header& header, const Plan& plan, const EpsInput& input,
                                const std::function<RowSink&()>& freshRows, Progress& progress) {
  const ImportOutcome outcome = session.Import(plan.flags, plan.rect, &freshRows(), &progress);
  // Asked only after the import, which attaches the extras. When a second reading follows, the
  // first outcome is dropped, even a failed one, and the sink from the second freshRows call holds
  // the rows that count.
  if (!NeedsUpsideDownCrop(plan, header, session)) return outcome;
  FilterSession again(filter, input);
  again.ReadHeader();
  progress.Phase("reading again");
  return again.Import(plan.flags, UpsideDown(plan.rect, header.height), &freshRows(), &progress);
}

void RequireResampleSize(Size size, const std::string& given) {
  if (size.width < 2 || size.height < 2) {
    throw UsageError(given +
                     ": the size must be at least 2 x 2 pixels (the filter takes a target one "
                     "pixel wide or high as no resampling)");
  }
}

Plan PlanImport(const PictureRequest& request, const Header& header) {
  Plan plan;
  plan.width = header.width;
  plan.height = header.height;
  if (request.crop) {
    // No area means the crop takes in the whole picture: the plan then stays a plain import with
    // crop false and an empty rectangle.
    if (const std::optional<Area> area = CropArea(*request.crop, header.width, header.height)) {
      const int32_t left = ByteAlignedLeft(area->left, header.bitsPerPixel);
      plan.rect = {left, area->top, area->right, area->bottom};
      // For 4 bits and columns 5 to 9, the filter is asked for 4 to 9. One leading pixel is
      // trimmed from the six, and the width stays 5, the size the assembler gets.
      plan.leadingPixels = area->left - left;
      plan.width = area->Width();
      plan.height = area->Height();
      plan.crop = true;
    }
  } else if (request.resample) {
    const Size size = *request.resample;
    RequireResamplable(header.bitsPerPixel, request.resampleGiven);
    // An equal size passes. Only the upper bound is tested here; the lower one is kept by
    // RequireResampleSize, which this function does not call.
    if (size.width > header.width || size.height > header.height) {
      throw UsageError(request.resampleGiven + " is larger than the " +
                       std::to_string(header.width) + " x " + std::to_string(header.height) +
                       " picture: the filter only reduces");
    }
    if (!ResamplesWholePixels(header.bitsPerPixel)) {
      // Width and height stay the header's, because the assembler must hold every source row
      // before the decimation.
      plan.decimateTo = size;
      return plan;
    }
    plan.flags = flagResample;
    // The rectangle carries the target size, with inclusive edges: 32 x 24 gives 0, 0, 31, 23.
    plan.rect = {0, 0, size.width - 1, size.height - 1};
    plan.width = size.width;
    plan.height = size.height;
  }
  return plan;
}

Imported ImportPicture(const FilterLibrary& filter, FilterSession& session, const Header& header,
                       const Plan& plan, const EpsInput& input, bool partial, Progress& progress) {
  std::unique_ptr<PictureRows> rows;
  const auto freshRows = [&]() -> RowSink& {
    // A new pair for each import: an assembler takes each row index once, so rows of a second
    // reading cannot go into one already filled. ImportPlannedRows calls this at least once, so
    // rows is set when it returns.
    rows = std::make_unique<PictureRows>(header, plan, partial);
    return rows->trimmer;
  };
  const ImportOutcome outcome =
      ImportPlannedRows(filter, session, header, plan, input, freshRows, progress);
  Imported imported;
  if (outcome.ok) {
    imported.picture = rows->assembler.Take();
  } else {
    // Throws by itself when the filter gave a code, even with partial: only data that ends early
    // can be kept.
    const std::string failure = DataFailure(filter, outcome, plan, header, input);
    if (!partial) throw Failure(failure);
    imported.damage = PartialDamage(failure, rows->assembler.MissingRows());
    imported.picture = rows->assembler.TakeAsItStands();
  }
  Picture& picture = imported.picture;
  if (plan.decimateTo) {
    // A plan that decimates has no crop, so the import ran once, on this very session, and its
    // extras answer for these rows.
    picture = DecimatedBilevel(picture, *plan.decimateTo, RowsStandTopDown(session));
  }
  const Resolution resolution = PlannedResolution(plan, header, {picture.width, picture.height});
  picture.xResolution = resolution.x;
  picture.yResolution = resolution.y;
  return imported;
}

void ImportRowsInto(const FilterLibrary& filter, FilterSession& session, const Header& header,
                    const Plan& plan, const EpsInput& input, RowSink& rows, Progress& progress) {
  // The rows go straight to the caller's sink, with no trimming and no second reading, so this
  // holds only for a plan without a crop.
  const ImportOutcome outcome = session.Import(plan.flags, plan.rect, &rows, &progress);
  if (!outcome.ok) throw Failure(DataFailure(filter, outcome, plan, header, input));
}

void RequirePreview(const EpsInput& input) {
  if (input.GetPreview().kind == PreviewNone) {
    throw Failure("it has no preview to make a thumbnail from");
  }
}

Picture ImportThumbnail(FilterSession& session, const Header& header, const EpsInput& input) {
  // No sink is given: the thumbnail comes as a bitmap in the import result, which TakeThumbnail
  // copies and releases.
  const ImportOutcome outcome = session.Import(flagThumbnail, {}, nullptr, nullptr);
  if (!outcome.ok) {
    const std::string failure = DescribeThumbnailFailure(outcome, input);
    if (outcome.errorCode != 0) throw FilterFailure(failure, outcome.errorCode);
    throw Failure(failure);
  }
  Picture picture = TakeThumbnail(session.TakeImportResult());
  picture.xResolution = header.xResolution;
  picture.yResolution = header.yResolution;
  return picture;
}

}  // namespace meps
