// JPEG through libjpeg-turbo, from the file's bytes in memory. libjpeg reports
// errors by longjmp, so every call that can fail runs in jpegCall(), whose
// frame holds nothing to destroy; the C++ objects live in the callers, above
// the jump. Its messages are kept for the error thrown, never printed.
//
// Bounds: the declared size passes the pixel limit before anything is
// decoded; the decoder's own memory (a progressive file keeps every
// coefficient of the image) and a progressive file's number of scans (each
// one a pass over the whole image, so thousands of tiny scans are a way to
// make a small file take minutes) are capped. A file whose image data ends
// before the image does is refused, whether the file itself ends or a marker
// cuts the data short (libjpeg would draw the rest grey: a few bytes could
// claim a picture at the pixel limit); other warnings of damaged data are
// let pass, as every viewer does.
//
// CMYK and YCCK files (from prepress; Adobe's store the inks inverted) are
// converted to RGB through the ICC profile they carry, else by the plain
// complement of the inks.
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>
#include <lcms2.h>

#include "host/image/image.h"
#include "host/image/orientation.h"

namespace inkband::host {
namespace {

// The decoder's memory: 1 GiB holds the coefficients of a progressive image
// at the pixel limit in the usual 4:2:0 subsampling (3 bytes a pixel).
constexpr long kMaxDecoderBytes = 1L << 30;
// Encoders' progressive scripts use about ten scans, tuned ones a few dozen.
constexpr int kMaxScans = 200;

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg's pointer to it is a pointer to this
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

JpegErrors& errorsOf(j_common_ptr info) { return *reinterpret_cast<JpegErrors*>(info->err); }

[[noreturn]] void failWith(j_common_ptr info, const char* why) {
    JpegErrors& errors = errorsOf(info);
    if (errors.message[0] == 0) std::snprintf(errors.message, sizeof errors.message, "%s", why);
    std::longjmp(errors.jump, 1);
}

[[noreturn]] void keepError(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    if (info->err->msg_code == JERR_NO_BACKING_STORE)
        std::snprintf(text, sizeof text, "the image needs more than %ld MiB of decoder memory", kMaxDecoderBytes >> 20);
    else
        (*info->err->format_message)(info, text);
    failWith(info, text);
}

// Warnings (level -1) are counted, traces ignored; image data that ends early
// is an error, not an image padded with grey.
void keepWarning(j_common_ptr info, int level) {
    if (level >= 0) return;
    if (info->err->msg_code == JWRN_JPEG_EOF) failWith(info, "the file ends early (truncated)");
    if (info->err->msg_code == JWRN_HIT_MARKER) failWith(info, "the image data ends early (truncated or corrupt)");
    ++info->err->num_warnings;
}

void printNothing(j_common_ptr) {}

void limitScans(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        char text[96];
        std::snprintf(text, sizeof text, "a progressive JPEG of more than %d scans", kMaxScans);
        failWith(info, text);
    }
}

// One libjpeg call, `call` a lambda holding only pointers; false when
// libjpeg reported an error. Nothing in these frames needs destroying.
template <typename Call>
bool jpegCall(j_decompress_ptr info, Call call) {
    if (setjmp(errorsOf(reinterpret_cast<j_common_ptr>(info)).jump)) return false;
    call();
    return true;
}

class JpegReader {
public:
    JpegReader(const std::string& path, std::span<const uint8_t> file) : path_(path) {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = &keepError;
        errors_.manager.emit_message = &keepWarning;
        errors_.manager.output_message = &printNothing;
        j_decompress_ptr info = &info_;
        if (!jpegCall(info, [info] { jpeg_create_decompress(info); })) fail();
        created_ = true;
        info_.mem->max_memory_to_use = kMaxDecoderBytes;
        progress_.progress_monitor = &limitScans;
        info_.progress = &progress_;
        call([info, file] { jpeg_mem_src(info, file.data(), static_cast<unsigned long>(file.size())); });
    }
    ~JpegReader() {
        if (created_) jpeg_destroy_decompress(&info_);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    template <typename Call>
    void call(Call libjpeg) {
        if (!jpegCall(&info_, libjpeg)) fail();
    }
    j_decompress_ptr info() { return &info_; }
    [[noreturn]] void fail(const std::string& why) const { cannotReadImage(path_, why); }

private:
    [[noreturn]] void fail() const {
        const std::string said = errors_.message;
        fail(said.starts_with("the ") || said.starts_with("a progressive") ? said : "corrupt or unsupported JPEG (" + said + ")");
    }

    std::string path_;
    JpegErrors errors_;
    jpeg_progress_mgr progress_ = {};
    jpeg_decompress_struct info_ = {};
    bool created_ = false;
};

bool isCmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// CMYK rows to 16-bit RGB: through the file's own CMYK profile when it has a
// usable one, else each channel the paper its ink and black leave.
class CmykToRgb {
public:
    CmykToRgb(const EmbeddedProfile& embedded, bool inverted) : inverted_(inverted) {
        if (embedded.bytes.empty() || embedded.damaged) return;
        const Profile cmyk(cmsOpenProfileFromMem(embedded.bytes.data(), cmsUInt32Number(embedded.bytes.size())));
        if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return;
        const Profile srgb(cmsCreate_sRGBProfile());
        transform_.reset(cmsCreateTransform(cmyk.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb.get(),
                                            TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_BLACKPOINTCOMPENSATION));
    }
    bool usesProfile() const { return transform_ != nullptr; }

    void append(std::span<const uint8_t> row, std::vector<uint16_t>& rgb) const {
        const size_t pixels = row.size() / 4;
        const size_t start = rgb.size();
        rgb.resize(start + pixels * 3);
        if (transform_) {
            cmsDoTransform(transform_.get(), row.data(), rgb.data() + start, cmsUInt32Number(pixels));
            return;
        }
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t black = paper(row[i * 4 + 3]);
            for (size_t c = 0; c < 3; ++c)
                rgb[start + i * 3 + c] = uint16_t((paper(row[i * 4 + c]) * black * 65535 + 32512) / 65025);
        }
    }

private:
    struct CloseProfile {
        void operator()(cmsHPROFILE profile) const { cmsCloseProfile(profile); }
    };
    struct DeleteTransform {
        void operator()(cmsHTRANSFORM transform) const { cmsDeleteTransform(transform); }
    };
    using Profile = std::unique_ptr<void, CloseProfile>;

    uint32_t paper(uint8_t stored) const { return inverted_ ? stored : 255u - stored; }

    bool inverted_;
    std::unique_ptr<void, DeleteTransform> transform_;
};

}  // namespace

Image loadJpeg(const std::string& path, std::span<const uint8_t> file, bool headerOnly) {
    JpegReader reader(path, file);
    j_decompress_ptr info = reader.info();
    reader.call([info] { jpeg_read_header(info, TRUE); });
    Image image;
    image.width = int32_t(info->image_width);
    image.height = int32_t(info->image_height);
    image.grey = info->jpeg_color_space == JCS_GRAYSCALE;
    pixelBufferBytes(path, info->image_width, info->image_height, 1, 1);
    if (headerOnly) return image;

    const bool cmyk = isCmyk(info->jpeg_color_space);
    info->out_color_space = image.grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    reader.call([info] { jpeg_start_decompress(info); });
    if (info->output_width != info->image_width || info->output_height != info->image_height)
        reader.fail("unexpected output size");
    const int channels = info->output_components;
    image.rgb.reserve(pixelBufferBytes(path, info->output_width, info->output_height, 3, 1));
    std::vector<uint8_t> row(pixelBufferBytes(path, info->output_width, 1, uint64_t(channels), 1));
    const EmbeddedProfile profile = embeddedIccProfile(file);
    const CmykToRgb fromCmyk(cmyk ? profile : EmbeddedProfile{}, info->saw_Adobe_marker != 0);
    JSAMPROW rowPointer = row.data();
    while (info->output_scanline < info->output_height) {
        JDIMENSION read = 0;
        reader.call([info, &rowPointer, &read] { read = jpeg_read_scanlines(info, &rowPointer, 1); });
        if (read != 1) reader.fail("the file ends early (truncated)");
        if (cmyk)
            fromCmyk.append(row, image.rgb);
        else
            appendRgbOverWhite(std::span<const uint8_t>(row), {channels, false}, image.rgb);
    }
    // A CMYK profile has served to convert the pixels, which are sRGB now.
    if (!cmyk) image.iccProfile = profile;
    if (cmyk && !profile.bytes.empty() && !fromCmyk.usesProfile()) image.iccProfile.damaged = true;
    // Photos are often stored sideways with an EXIF note of how to turn them.
    const int orientation = jpegOrientation(file);
    return orientation == kUpright ? image : orient(image, orientation);
}

}  // namespace inkband::host
