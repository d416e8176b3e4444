#include "services/viewer_service.h"

#include "common/text.h"

#include <QCoreApplication>

namespace Quarlo {

ViewerServiceError::ViewerServiceError(Kind kind) : kind_(kind) {
    const char* text = kind == Kind::changedElsewhere
                           ? "The viewer changed after Quarlo read the list, for example because the person made a "
                             "passkey. Quarlo reads the list again. Check the viewer, then try again."
                           : "A newer version of Quarlo made this viewer. Update Quarlo to change it.";
    description_ = modelText(text);
}

} // namespace Quarlo
