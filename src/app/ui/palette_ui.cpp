#include "app/ui/palette_ui.h"

#include "app/settings.h"
#include "display/palette.h"
#include "display/palette_doc.h"
#include "display/ui/display_commands.h"
#include "display/ui/image_frame.h"
#include "display/ui/image_view.h"
#include "display/ui/palette_frame.h"
#include "display/ui/view_mime.h"
#include "image/image_doc.h"
#include "platform/workbench.h"
#include "sets/ui/multi_image_frame.h"

#include <QFile>

#include <array>

// The ready palettes are compiled into the program; a static library's resources must be
// pulled in by name, from outside any namespace.
static void initPaletteResources() { Q_INIT_RESOURCE(palettes); }

namespace tarnu {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr ReadyPalette kReadyPalettes[] = {
    {40300, "&Grey", "Show the view in grey levels from black to white", "grey.pal"},
    {40301, "&Rainbow", "Show the view in the colours of the rainbow from blue to red", "rainbow.pal"},
    {40302, "&Sequential (colour-blind safe)",
     "Show the view from dark blue to yellow, lightness rising evenly: the order reads the same to every eye",
     "sequential.pal"},
    {40303, "&Diverging (colour-blind safe)",
     "Show the view blue below the middle value and orange above it, white in the middle", "diverging.pal"},
};

constexpr auto kReadyPaletteCommands = [] {
    std::array<CommandInfo, std::size(kReadyPalettes)> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {kReadyPalettes[i].command, kReadyPalettes[i].menuText, kReadyPalettes[i].prompt};
    return out;
}();

/// The image view palettes go onto: the active view of an image window, or the view of the
/// current image of a set window.
struct PaletteTarget {
    CImageFrame* frame = nullptr; // null for a set's view
    CImageView* view = nullptr;
};

PaletteTarget activeTarget(Workbench& workbench) {
    QWidget* active = workbench.activeFrame();
    if (auto* frame = dynamic_cast<CImageFrame*>(active)) return {frame, frame->activeView()};
    if (auto* set = dynamic_cast<CMultiImageFrame*>(active)) return {nullptr, set->activeView()};
    return {};
}

bool canTakePalette(const PaletteTarget& t) { return t.view && canApplyPalette(t.view->display()).ok(); }

/// Installs a palette on the target's view; its colours, and an image window's colour bar,
/// follow.
Result installOn(const PaletteTarget& t, std::span<const std::uint32_t> palette) {
    if (!t.view) return Result::fail(Msg::UnusableInput, "No image window is active.");
    return t.frame ? t.frame->installPalette(palette, t.view) : t.view->installPalette(palette);
}

/// The Stretch menu's ready palettes: each goes onto the active image view (of an image or a
/// set window) as its palette.
class ReadyPaletteCommands final : public CommandTarget {
public:
    explicit ReadyPaletteCommands(Workbench& workbench) : m_app(workbench) {}

    bool handleCommand(int id) override {
        const ReadyPalette* ready = find(id);
        if (!ready) return false;
        const PaletteTarget target = activeTarget(m_app);
        if (!target.view) return true;
        const std::vector<std::uint32_t> colours = readyPaletteColours(ready->file);
        if (colours.empty()) {
            m_app.message(QStringLiteral("The ready palette %1 cannot be read.").arg(QLatin1String(ready->file)));
            return true;
        }
        if (const Result r = installOn(target, colours); !r) m_app.message(qs(r.text()));
        return true;
    }

    bool updateCommand(int id, CommandState& state) override {
        if (!find(id)) return false;
        state.enabled = canTakePalette(activeTarget(m_app));
        return true;
    }

private:
    static const ReadyPalette* find(int id) {
        for (const ReadyPalette& p : kReadyPalettes)
            if (p.command == id) return &p;
        return nullptr;
    }

    Workbench& m_app;
};

DocTypeUi paletteDocType(Workbench& workbench) {
    DocTypeUi ui;
    ui.type = DocType::Palette;
    // A copy of the active image view's palette; without an image view the document is empty
    // until a palette is pasted into it or Update makes one.
    ui.create = [](Workbench& wb) -> std::unique_ptr<CDoc> {
        auto doc = std::make_unique<CPaletteDoc>();
        if (const PaletteTarget target = activeTarget(wb); target.view) doc->MakeFrom(target.view->display().palette());
        return doc;
    };
    ui.open = [](Workbench&, const std::string& path, OpenedDocuments& opened) {
        auto doc = std::make_unique<CPaletteDoc>();
        Result r = doc->OnOpenDocument(path);
        if (r) opened.docs.push_back({std::move(doc)});
        return r;
    };
    // "&Apply" with an image or set window active: the palette goes onto its active view and
    // the document is not kept. A view that takes no palette (a colour composite) leaves it
    // open as a document, and the status bar says why.
    ui.consumeOpened = [](Workbench& wb, CDoc& doc) {
        if (!wb.settings().openApply) return false;
        const PaletteTarget target = activeTarget(wb);
        if (!target.view) return false;
        const Result r = installOn(target, static_cast<CPaletteDoc&>(doc).GetPalette());
        if (!r) {
            wb.statusPanes().showMessage(qs(r.detail()));
            return false;
        }
        // Say where it went: nothing else shows that the file was read.
        wb.statusPanes().showMessage(QStringLiteral("%1 is now the palette of %2 (\"Apply\" of the Open dialog).")
                                         .arg(qs(doc.DisplayName()), qs(target.view->document().DisplayName())));
        return true;
    };
    ui.save = [](Workbench&, CDoc& doc, const std::string& path, int) {
        return static_cast<CPaletteDoc&>(doc).OnSaveDocument(path);
    };
    ui.makeFrame = [](Workbench& wb, CDoc& doc) -> QWidget* {
        return new CPaletteFrame(static_cast<CPaletteDoc&>(doc), &wb.statusPanes());
    };
    // The grid takes a palette in place of its own; image frames take it by themselves.
    ui.pasteFormats = {{QLatin1String(mime::kPalette), QStringLiteral("Palette\na palette")}};
    ui.menus = {{kReadyPaletteCommands, "&Stretch/Pa&lettes", viewcmd::kGreyPalette}};
    ui.commands = std::make_unique<ReadyPaletteCommands>(workbench);
    return ui;
}

} // namespace

std::span<const ReadyPalette> readyPalettes() { return kReadyPalettes; }

std::vector<std::uint32_t> readyPaletteColours(std::string_view file) {
    static const bool loaded = (initPaletteResources(), true);
    (void)loaded;
    QFile f(QStringLiteral(":/palettes/") + QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.read(static_cast<qint64>(kPaletteFileBytes + 1));
    PaletteFile palette;
    if (!readPaletteFile(
            {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())}, palette))
        return {};
    return palette.colours;
}

void installPaletteUi(Workbench& workbench) { workbench.registerDocType(paletteDocType(workbench)); }

} // namespace tarnu
