// The "Source" and "Output" sections of a confirm page: the inspected video and what the
// encoding makes of it.
#pragma once

#include "services/publish_service.h"

#include <QString>
#include <QWidget>

namespace Quarlo {

class VideoPlanSections : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlanSections(const VideoInspection& inspection, QWidget* parent = nullptr);

    // The value texts of the rows, as shown.
    static QString pictureText(const VideoInspection::Picture& picture);
    static QString channelText(std::optional<std::int64_t> channels);
    static QString audioRenditionsText(const std::vector<std::string>& renditions);
};

} // namespace Quarlo
