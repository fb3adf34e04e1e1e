// Pages made of image files: every page of every file, in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/pages/page.h"
#include "host/image/image.h"

namespace inkband::host {

// How images are turned onto the page (after their EXIF orientation).
enum class ImageTurn {
    None,
    Landscape,         // every image a quarter turn counter-clockwise
    ReverseLandscape,  // every image a quarter turn clockwise
    Auto,              // images wider than tall a quarter turn onto portrait paper
};

// The pages of the files, each image turned and placed by placeImage (at
// `imageDpi` or fitted to the printable area). Reads only the files' headers:
// throws std::runtime_error for a file that cannot be read.
std::vector<PageSource> imagePages(const std::vector<std::string>& paths,
                                   std::optional<double> imageDpi, ImageTurn turn = ImageTurn::None);

// The most a turned image holds at once: the rows of a band, each band one
// pass over the file. A4 at 600 dpi (100 MB at 3 bytes a pixel) takes five
// passes, at 300 dpi one.
inline constexpr size_t kTurnedBandBytes = size_t{24} << 20;

// Page `page` of an image file, turned as `turn` says and placed by
// placeImage; decoded as the page goes down where the file allows, never
// larger than the placed size needs (`name` identifies it in warnings); a
// turned image holds at most `turnedBandBytes` of its rows at once.
// Throws ImageReadError for a file that cannot be read, also from renderRow.
std::unique_ptr<PageContent> imageFileContent(const std::string& path, int page, ImageTurn turn,
                                              std::optional<double> imageDpi, const std::string& name,
                                              const PageGeometry& geometry, const Separator& separator,
                                              size_t turnedBandBytes = kTurnedBandBytes);

// An image already in memory, placed on a page; its embedded profile, if
// any, converts its colours (`name` identifies it in a warning about it).
std::unique_ptr<PageContent> makeImageContent(Image image, const PageGeometry& page,
                                              const Separator& separator,
                                              std::optional<double> imageDpi, const std::string& name);

}  // namespace inkband::host
