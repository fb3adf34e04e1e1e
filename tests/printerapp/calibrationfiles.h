// Calibration files the tests give a printer: a profile whose colours are
// easy to tell apart in a decoded page, readings of a chart, and the
// printer's Calibration page driven as a browser posts its forms (curl).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "appserver.h"

namespace inkband::printerapp_test {

// A CMYK output profile that prints every colour with black ink alone, as
// dark as the colour's lightness: a red patch, which the built-in model
// prints with magenta and yellow, comes out black only.
std::vector<uint8_t> blackOnlyProfile();
// The same kind of profile with three channels (an RGB printer's).
std::vector<uint8_t> threeChannelProfile();
// Whether `bytes` are an ICC output profile of CMYK that lcms2 reads.
bool isCmykOutputProfile(const std::vector<uint8_t>& bytes);

// The inks ("CMYK" letters) a picture of pure red printed with on `paper`
// (a media-type) on `printer`; the built-in model prints it with magenta and
// yellow. The job's lines of the server's log go to `logged`.
std::string inksOfRed(AppServer& server, const std::string& printer, const std::string& paper,
                      const std::string& name, std::string* logged = nullptr);

// The .ti3 text of a chart's patch list (.ti2) with each patch read from a
// simple printer: inks that multiply, a slightly blue paper.
std::string chartReadings(const std::string& targets);

// The printer's Calibration page as a browser uses it: the page (with the
// session token it carries) and its forms posted with that token.
class CalibrationPage {
public:
    CalibrationPage(const AppServer& server, const std::string& printer);
    std::string url(const std::string& path = "calibration") const;
    std::string get(const std::string& path = "calibration") const;
    std::vector<uint8_t> download(const std::string& url) const;
    // Posts the form with `action` for `paper` (and `file`, as a file
    // upload); the page answered. `token` "" takes the page's own.
    std::string post(const std::string& action, const std::string& paper, const fs::path& file = {},
                     const std::string& token = "") const;
    // The status banner of an answered page.
    static std::string banner(const std::string& page);

private:
    std::string base_;
};

}  // namespace inkband::printerapp_test
