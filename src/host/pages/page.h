// A page's interface to the job that prints it: content drawn one row of ink
// coverage at a time, made for the job's geometry and colour separation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/colour/separation.h"
#include "host/pages/geometry.h"
#include "host/raster/inkrow.h"

namespace inkband::host {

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
