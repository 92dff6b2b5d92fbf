// Reading a picture out of a file through the filter, as every host of the
// tool's reads it: the import planned for a crop or a resampled size, the
// rows placed top first, the duotone file's upside-down crop read again,
// and a failed import put in words.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/fltclipdata.h"
#include "picture/picture.h"
#include "read/eps_input.h"
#include "read/filter_session.h"
#include "support/progress.h"

namespace meps {

// What part of the picture is asked for: a crop (inclusive edges, rows from
// the top), or the whole picture reduced to a size by the filter.
struct PictureRequest {
  std::optional<RECT> crop;
  std::optional<Size> resample;
  // The size as the host was given it, for messages: "--resample 32x24".
  std::string resampleGiven;
};

// How message 1 goes out, and the size of what comes back.
struct Plan {
  uint32_t flags = 0;
  RECT rect{};
  int32_t width = 0;
  int32_t height = 0;
  bool crop = false;
  int32_t leadingPixels = 0;  // the filter delivers them before the crop's left edge
  // A 1-bit picture resampled: imported whole, then decimated to this size
  // by whole pixels (the filter's resampler would sample fill bits).
  std::optional<Size> decimateTo;
};

// The import for request of a picture whose header reads as header; a crop
// wins over a resampled size, and a 1-bit picture is resampled by the tool.
// Throws UsageError for a crop the filter would answer with its one-pixel
// stand-in, or a size the filter cannot reduce to.
Plan PlanImport(const PictureRequest& request, const Header& header);

// Throws UsageError for a resampled size of less than 2 x 2 pixels, which
// the filter takes as no resampling; given names the size in the message.
void RequireResampleSize(Size size, const std::string& given);

// The resolution of what plan gives, which a resampled size scales.
struct Resolution {
  int32_t x = 0;
  int32_t y = 0;
};
Resolution PlannedResolution(const Plan& plan, const Header& header, Size delivered);

// Message 1 on session as plan says, each row handed to the sink that
// freshRows gives. Whether the rows stand top down is known only once an
// import has read the extras, so a crop of such a file is read again, on a
// session of its own, into another freshRows. Rethrows what a sink threw.
ImportOutcome ImportPlannedRows(const FilterLibrary& filter, FilterSession& session,
                                const Header& header, const Plan& plan, const EpsInput& input,
                                const std::function<RowSink&()>& freshRows, Progress& progress);

// A failed import in words: thrown at once as FilterFailure with the
// filter's code, or, for data that ends early, given back.
std::string DataFailure(const FilterLibrary& filter, const ImportOutcome& outcome, const Plan& plan,
                        const Header& header, const EpsInput& input);

// What partial adds to failure when it keeps a picture with missing rows.
std::string PartialDamage(const std::string& failure, int32_t missingRows);

// Whether the file's rows stand top down: the import on session attached a
// duotone block. Throws Failure for a malformed extras block.
bool RowsStandTopDown(const FilterSession& session);

// A picture, and what was wrong with the import when partial kept it.
struct Imported {
  Picture picture;
  std::optional<std::string> damage;
};

// Message 1 on session (whose header was read as header) as plan says,
// the picture then decimated where the plan says so. Throws Failure
// (FilterFailure with the filter's code) when the import fails; with
// partial, a picture whose data ends early is kept with its missing rows
// white and the damage in words.
Imported ImportPicture(const FilterLibrary& filter, FilterSession& session, const Header& header,
                       const Plan& plan, const EpsInput& input, bool partial, Progress& progress);

// Message 1 for the whole picture (a plan with neither crop nor size) on
// session, each row handed to rows as it comes. Throws as ImportPicture
// does without partial.
void ImportRowsInto(const FilterLibrary& filter, FilterSession& session, const Header& header,
                    const Plan& plan, const EpsInput& input, RowSink& rows, Progress& progress);

// Throws Failure for a file without a preview to make a thumbnail from.
void RequirePreview(const EpsInput& input);

// The thumbnail of session, whose header was read with flagThumbnail.
Picture ImportThumbnail(FilterSession& session, const Header& header, const EpsInput& input);

}  // namespace meps
