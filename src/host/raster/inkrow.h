// What a page is made of before halftoning: per source plane, one row of ink
// coverage at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/pages/geometry.h"

namespace inkband::host {

class Separator;

// Coverage 0 is no ink; kFullInk is the plane's highest level everywhere.
inline constexpr uint16_t kFullInk = 65535;

// One page row of continuous-tone ink, one coverage value per pixel and plane.
// Planes that nothing wrote to since the last clear() are known to be empty,
// which lets the halftoner skip them.
class InkRow {
public:
    InkRow(size_t planes, int32_t width);

    size_t planeCount() const { return planes_.size(); }
    int32_t width() const { return width_; }

    std::span<uint16_t> write(size_t plane);  // marks the plane as written
    std::span<const uint16_t> coverage(size_t plane) const { return planes_[plane]; }
    bool written(size_t plane) const { return written_[plane] != 0; }
    void clear();

    // Room for one row of 16-bit RGB, for contents that separate colour.
    std::span<uint16_t> rgbScratch() { return rgb_; }

private:
    int32_t width_;
    std::vector<std::vector<uint16_t>> planes_;
    std::vector<uint8_t> written_;
    std::vector<uint16_t> rgb_;
};

// A page's content, drawn row by row. renderRow is called for y = 0, 1, ...
// with a cleared row; it may be called from any one thread at a time.
class PageContent {
public:
    virtual ~PageContent() = default;
    virtual void renderRow(int32_t y, InkRow& row) const = 0;
};

// One page of a job: made, on the thread that prints it, for the job's page
// geometry and colour separation. `name` identifies the page in messages.
struct PageSource {
    std::string name;
    std::function<std::unique_ptr<PageContent>(const PageGeometry&, const Separator&)> make;
};

}  // namespace inkband::host
