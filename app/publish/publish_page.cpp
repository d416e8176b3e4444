#include "publish/publish_page.h"

#include "widgets/elided_label.h"
#include "widgets/symbols.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Quarlo {

FormSection* sourceFileSection(const QString& fileName) {
    auto* section = new FormSection;
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(symbolLabel("film", 16));
    auto* name = new ElidedLabel(fileName);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    row->addWidget(name, 1);
    static_cast<QVBoxLayout*>(section->layout())->insertWidget(0, header);
    return section;
}

} // namespace Quarlo
