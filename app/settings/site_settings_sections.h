// The sections of the site tab of the Site Settings window: where the site lives, the folder of
// its player pages, and its home page. The last two edit the site model's draft.
#pragma once

#include "settings/site_model.h"
#include "widgets/form_section.h"

#include <QPointer>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QUrl;

namespace Quarlo {

class CatalogModel;
class ProblemLabel;

// The bucket, host names and folder of the site as this computer stores them; read only, every
// value selectable.
class SiteSummarySection : public FormSection {
    Q_OBJECT
public:
    explicit SiteSummarySection(const SiteSettings& site, QWidget* parent = nullptr);
    void setSite(const SiteSettings& site);
    // The values, in the order of the rows.
    QLabel* bucket() const { return bucket_; }
    QLabel* mediaHost() const { return mediaHost_; }
    QLabel* pageHost() const { return pageHost_; }
    QLabel* folder() const { return folder_; }

private:
    QLabel* bucket_;
    QLabel* mediaHost_;
    QLabel* pageHost_;
    QLabel* folder_;
};

// The page folder, as typed, with the page address of an example video or why the entry is not
// a folder.
class PageURLsSection : public FormSection {
    Q_OBJECT
public:
    PageURLsSection(SiteModel* site, SiteSettings settings, QWidget* parent = nullptr);
    void setSettings(SiteSettings settings);
    // The page address of a video in the folder "my-video" with `entry` as the page folder;
    // none when the entry is not a folder path.
    static std::optional<std::string> exampleAddress(const SiteSettings& settings, const std::string& entry);

    QLineEdit* folderField() const { return folder_; }
    QLabel* example() const { return example_; }
    ProblemLabel* problem() const { return problem_; }

private:
    void refresh();
    QPointer<SiteModel> site_;
    SiteSettings settings_;
    QLineEdit* folder_;
    QLabel* example_;
    ProblemLabel* problem_;
};

// The site's home page in the draft: public or not, title, search, order and poster size, with
// its address and, in the footer, the state of the list of videos that it shows.
class HomePageSection : public FormSection {
    Q_OBJECT
public:
    HomePageSection(SiteModel* site, CatalogModel* catalog, SiteSettings settings,
                    std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);
    void setSettings(SiteSettings settings);
    // "https://" + page host + "/".
    static std::string homePageAddress(const SiteSettings& settings);

    QCheckBox* publicToggle() const { return public_; }
    QLineEdit* titleField() const { return title_; }
    QCheckBox* searchToggle() const { return search_; }
    QComboBox* sortPicker() const { return sort_; }
    QComboBox* posterSizePicker() const { return posterSize_; }
    QLabel* address() const { return address_; }
    QPushButton* openButton() const { return open_; }
    // The footer's three forms; exactly one shows.
    QWidget* updating() const { return updating_; }
    QWidget* failure() const { return failure_; }
    ProblemLabel* failureLabel() const { return failureLabel_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QLabel* explanation() const { return explanation_; }

private:
    void refresh();
    void edit(const std::function<void(HomePageSettings&)>& change);

    QPointer<SiteModel> site_;
    QPointer<CatalogModel> catalog_;
    SiteSettings settings_;
    QCheckBox* public_;
    QLineEdit* title_;
    QCheckBox* search_;
    QComboBox* sort_;
    QComboBox* posterSize_;
    QLabel* address_;
    QPushButton* open_;
    QWidget* updating_;
    QWidget* failure_;
    ProblemLabel* failureLabel_;
    QPushButton* tryAgain_;
    QLabel* explanation_;
};

} // namespace Quarlo
