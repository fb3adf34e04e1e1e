// PDF documents: rendered by Ghostscript into PWG raster of the job's page
// size, resolution and colour mode, which then prints as any raster job.
#pragma once

#include <pappl/pappl.h>

namespace inkband::printerapp {

void registerPdfFilter(pappl_system_t* system);

}  // namespace inkband::printerapp
