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
#include <algorithm>
#include <memory>
#include <optional>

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
    explicit JpegReader(const std::string& path) : path_(path) {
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
    const jpeg_decompress_struct* info() const { return &info_; }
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

// The segments kept from before the image data (EXIF and ICC profile), as
// the start of a JPEG file again: what the segment readers take.
std::vector<uint8_t> keptSegments(j_decompress_ptr info) {
    std::vector<uint8_t> head = {0xFF, 0xD8};
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker; marker = marker->next) {
        const size_t length = size_t(marker->data_length) + 2;
        head.insert(head.end(), {0xFF, marker->marker, uint8_t(length >> 8), uint8_t(length & 0xFF)});
        head.insert(head.end(), marker->data, marker->data + marker->data_length);
    }
    return head;
}

// The rows of a JPEG decoded as they are asked for, from the file's bytes in
// memory or from the open file; the decoder holds a band of rows (a
// progressive file: every coefficient, within the decoder's bound).
class JpegRows final : public ImageRows {
public:
    JpegRows(const std::string& path, std::span<const uint8_t> bytes) : reader_(path) {
        j_decompress_ptr info = reader_.info();
        reader_.call([info, bytes] { jpeg_mem_src(info, bytes.data(), static_cast<unsigned long>(bytes.size())); });
        readHeader(path);
    }
    JpegRows(const std::string& path, OpenFile file) : reader_(path), file_(std::move(file)) {
        j_decompress_ptr info = reader_.info();
        reader_.call([info, file = file_.get()] { jpeg_stdio_src(info, file); });
        readHeader(path);
    }

    void reduceTo(int32_t minWidth, int32_t minHeight) override {
        // The smallest of libjpeg's DCT scales 1/8, 1/4, 1/2 that keeps the size.
        j_decompress_ptr info = reader_.info();
        for (const unsigned denominator : {8u, 4u, 2u}) {
            const uint64_t width = (uint64_t(header_.width) + denominator - 1) / denominator;
            const uint64_t height = (uint64_t(header_.height) + denominator - 1) / denominator;
            if (width >= uint64_t(std::max(minWidth, 1)) && height >= uint64_t(std::max(minHeight, 1))) {
                info->scale_num = 1;
                info->scale_denom = denominator;
                return;
            }
        }
    }
    int32_t width() const override { return started_ ? int32_t(reader_.info()->output_width) : header_.width; }
    int32_t height() const override { return started_ ? int32_t(reader_.info()->output_height) : header_.height; }

    void start() override {
        if (started_) return;
        j_decompress_ptr info = reader_.info();
        const bool cmyk = isCmyk(info->jpeg_color_space);
        info->out_color_space = header_.grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
        reader_.call([info] { jpeg_start_decompress(info); });
        if (info->output_width == 0 || info->output_height == 0 || info->output_width > info->image_width ||
            info->output_height > info->image_height)
            reader_.fail("unexpected output size");
        if (cmyk) fromCmyk_.emplace(cmykProfile_, info->saw_Adobe_marker != 0);
        samples_.resize(pixelBufferBytes(path_, info->output_width, 1, uint64_t(info->output_components), 1));
        started_ = true;
    }

    std::span<const uint16_t> next() override {
        start();
        j_decompress_ptr info = reader_.info();
        if (info->output_scanline >= info->output_height) reader_.fail("read past the last row");
        JSAMPROW rowPointer = samples_.data();
        JDIMENSION read = 0;
        reader_.call([info, &rowPointer, &read] { read = jpeg_read_scanlines(info, &rowPointer, 1); });
        if (read != 1) reader_.fail("the file ends early (truncated)");
        rgb_.clear();
        if (fromCmyk_)
            fromCmyk_->append(samples_, rgb_);
        else
            appendRgbOverWhite(std::span<const uint8_t>(samples_), {info->output_components, false}, rgb_);
        return rgb_;
    }

private:
    void readHeader(const std::string& path) {
        path_ = path;
        j_decompress_ptr info = reader_.info();
        // EXIF (APP1) and ICC profile (APP2) segments are kept for their readers.
        reader_.call([info] {
            jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
            jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
            jpeg_read_header(info, TRUE);
        });
        header_.width = int32_t(info->image_width);
        header_.height = int32_t(info->image_height);
        header_.grey = info->jpeg_color_space == JCS_GRAYSCALE;
        pixelBufferBytes(path, info->image_width, info->image_height, 1, 1);
        const std::vector<uint8_t> head = keptSegments(info);
        orientation_ = jpegOrientation(head);
        const EmbeddedProfile profile = embeddedIccProfile(head);
        const bool cmyk = isCmyk(info->jpeg_color_space);
        // A CMYK profile serves to convert the pixels, which are sRGB then.
        if (!cmyk) header_.iccProfile = profile;
        else cmykProfile_ = profile;
        if (cmyk && !profile.bytes.empty() && !CmykToRgb(profile, false).usesProfile())
            header_.iccProfile.damaged = true;
    }

    JpegReader reader_;
    OpenFile file_{nullptr, &std::fclose};
    std::string path_;
    bool started_ = false;
    EmbeddedProfile cmykProfile_;
    std::optional<CmykToRgb> fromCmyk_;
    std::vector<uint8_t> samples_;
    std::vector<uint16_t> rgb_;
};

}  // namespace

std::unique_ptr<ImageRows> openJpegRows(const std::string& path, OpenFile file) {
    return std::make_unique<JpegRows>(path, std::move(file));
}

Image loadJpeg(const std::string& path, std::span<const uint8_t> file) {
    JpegRows rows(path, file);
    Image image = readRows(rows);
    // Photos are often stored sideways with an EXIF note of how to turn them.
    return rows.orientation() == kUpright ? image : orient(image, rows.orientation());
}

}  // namespace inkband::host
