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
    Landscape,  // every image a quarter turn counter-clockwise
    Auto,       // images wider than tall a quarter turn onto portrait paper
};

// Whether `turn` gives an image of width x height a quarter turn on the page.
bool turnsAQuarter(ImageTurn turn, int32_t width, int32_t height, const PageGeometry& page);
// The image turned as `turn` says for the page.
Image turnedOntoPage(Image image, ImageTurn turn, const PageGeometry& page);

// The pages of the files, each image turned and placed by placeImage (at
// `imageDpi` or fitted to the printable area). Reads only the files' headers:
// throws std::runtime_error for a file that cannot be read.
std::vector<PageSource> imagePages(const std::vector<std::string>& paths,
                                   std::optional<double> imageDpi, ImageTurn turn = ImageTurn::None);

// An image already in memory, placed on a page; its embedded profile, if
// any, converts its colours (`name` identifies it in a warning about it).
std::unique_ptr<PageContent> makeImageContent(Image image, const PageGeometry& page,
                                              const Separator& separator,
                                              std::optional<double> imageDpi, const std::string& name);

}  // namespace inkband::host
