/*
 * Builds a CUPS server folder by mirroring the system's subfolders one level deep, with symlinks
 * for their entries, and then copying the built filter and its library into filter/. Folders and
 * copied files get explicit modes.
 */
#include "serverbin.h"

#include <sys/stat.h>

#include "raster.h"

namespace inkband::cups_test {

fs::path systemServerBin() { return INKBAND_CUPS_SERVERBIN; }

fs::path makeServerBin(const fs::path& path) {
    const auto perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                       fs::perms::others_read | fs::perms::others_exec;
    fs::create_directory(path);
    // Set explicitly because the umask can narrow the mode given at creation.
    fs::permissions(path, perms);
    for (const fs::directory_entry& dir : fs::directory_iterator(systemServerBin())) {
        if (!dir.is_directory()) continue;
        const fs::path mine = path / dir.path().filename();
        fs::create_directory(mine);
        fs::permissions(mine, perms);
        for (const fs::directory_entry& program : fs::directory_iterator(dir.path()))
            fs::create_symlink(program.path(), mine / program.path().filename());
    }
    const fs::path filters = path / "filter";
    // No error when the mirroring above has already made filter/.
    fs::create_directories(filters);
    fs::permissions(filters, perms);
    // The filter finds the library beside itself ($ORIGIN in its run path).
    for (const fs::path& file : {fs::path(filterPath()), fs::path(INKBAND_LIBRARY)}) {
        // The library is stored under its soname, the name the loader searches for.
        const fs::path target = filters / (file == fs::path(INKBAND_LIBRARY) ? INKBAND_LIBRARY_SONAME
                                                                                : file.filename().string());
        fs::copy_file(file, target, fs::copy_options::overwrite_existing);
        fs::permissions(target, perms);
    }
    return path;
}

}  // namespace inkband::cups_test
