// The decoders arrive with the picture work; until then the opening
// pictures show nothing and start-up goes straight on.
#include "pictures/datapicture.h"
#include "pictures/gifpicture.h"

namespace qb {

void ShowDataFilePicture(const std::string&, int32_t) {}

void GifPicture::Init(const std::string& fileName) {
  fileName_ = fileName;
  errorCode = 0;
}

void GifPicture::Draw(bool) {}

void GifPicture::Done() {}

}  // namespace qb
