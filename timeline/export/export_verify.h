// An export succeeds when its file plays: after the output is closed, the
// host opens it with the media library and checks that it holds the frames
// it wrote and, with sound, a sound track as long as the picture.
#pragma once

#include <cstdint>
#include <string>

#include "export/export_plan.h"

namespace ostrel::host {

// False with a message when the file does not read back as written. With
// `soundSpansPicture` the sound must last as long as the frames (the writer
// fills what the source lacks with silence; the encoder program cuts the
// source's sound where it ends).
bool verifyExport(const ExportPlan& plan, int64_t frames, bool soundSpansPicture, std::string& error);

}  // namespace ostrel::host
