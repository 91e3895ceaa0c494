// The English renderings of the core's texts, exact ones first, then those
// carrying numbers, names or a second line.
#include "cli/Messages.h"

#include <cstdlib>
#include <map>
#include <regex>
#include <utility>
#include <vector>

namespace velmora::cli {
namespace {

// Starts false, so every text is rendered in English until ChooseLanguage sets it; Say and Words
// both read it on each call.
bool g_panel = false;

// Built once, on the first call, as a function-local static. Each key must equal the core's text
// byte for byte, including its punctuation, spaces and any embedded newline, or the text falls
// through to the patterns and then is shown unchanged.
const std::map<std::string, std::string>& Exact() {
    static const std::map<std::string, std::string> table = {
        // The sheet number.
        {"新图号首位从A-Z，旧图号第1，2位从01-22，请按命名原则输入图幅名",
         "not a sheet number: a new number starts with a letter A-Z, an old one with 01-22"},
        {"新图号,第三位比例尺代号为A~H", "new sheet number: the scale letter after the zone must be B to H"},
        {"输入的新图号不对", "new sheet number: its row or column lies outside the sheets of its scale"},
        {"输入的图幅名错", "the sheet number is too short"},
        {"旧图号第一项从01到22,第3位为-", "old sheet number: the first part runs from 01 to 22, then a '-'"},
        {"旧图号第二项从01到60", "old sheet number: the second part runs from 01 to 60"},
        {"旧图号第三项从001到144", "old sheet number: the third part runs from 001 to 144"},
        {"旧图号第4项从001到064", "old sheet number: the fourth part runs from 001 to 064"},
        {"旧图号第5项从A~D", "old sheet number: the fifth part runs from A to D"},
        // The map parameters and the corners.
        {"中央经线已经超出国界!", "the central meridian lies outside the country (72 to 138 degrees east)"},
        {"影像分辨率参数错！", "the scan resolution is out of range (1 to 2049 dpi)"},
        {"输入的比例尺错！", "the scale is out of range"},
        {"请选择正确的坐标系", "choose a datum: 0, 1 or 2"},
        {"请正确输入影像的分辨率", "the scan resolution is missing or below 10 dpi"},
        {"请正确设置角点的地面坐标！", "the corners have no ground coordinates"},
        {"第3、4号角点地面横坐标错！", "the ground X of corners 3 and 4 are too close together"},
        {"第2、3号角点地面纵坐标错！", "the ground Y of corners 2 and 3 are too close together"},
        {"四个角点地面横坐标错！", "the four corners' ground X do not make a sheet"},
        {"四个角点地面纵坐标错！", "the four corners' ground Y do not make a sheet"},
        {"请正确设置角点的影像坐标！", "the corners have no image positions"},
        {"第3、4号角点影像横坐标错！", "the image x of corners 3 and 4 are too close together"},
        {"第2、3号角点影像纵坐标错！", "the image y of corners 2 and 3 are too close together"},
        {"四个角点影像横坐标错！", "the four corners' image x do not make a sheet"},
        {"四个角点影像纵坐标错！", "the four corners' image y do not make a sheet"},
        // Fitting and rectifying.
        {"给定控制点不对", "the control points do not determine the transform"},
        {"输入的控制点错误! \n可能是顺序不对--应以左上为起点顺时针输入!\n可能格网间距不对! ",
         "the control points are wrong: out of order (clockwise from the top left) or a wrong grid spacing"},
        {"请选择纠正方法", "choose a rectification method"},
        {"该图像格式异常", "only 8-bit and 24-bit images can be rectified"},
        {"没有产生纠正影像", "no rectified image was made"},
        {"控制点无法确定纠正影像的范围", "the control points do not determine the extent of the rectified image"},
        {"选择控制点错!", "wrong choice of control points"},
        // Files.
        {"系统不支持这种格式", "this file format is not supported"},
        {"不支持保存为这种格式", "this format cannot be written"},
        {"不支持的图像格式", "this image format is not supported"},
        {"内存不足", "out of memory"},
        {"无法写入文件", "cannot write the file"},
        {"无法打开文件", "cannot open the file"},
        {"无法读取影像文件", "cannot read the image file"},
        {"没有影像数据可保存", "no image to save"},
        {"文件已损坏或不完整 (数据被截断)", "the file is damaged or cut short"},
        {"影像太大, 无法保存为 PCX", "the image is too large for PCX"},
        {"请先进行二值化采样", "no binarization samples"},
        {"裁剪范围为空", "the crop is empty"},
        {"裁剪范围在影像之外", "the crop lies outside the image"},
        {"打开影像是索引色影像，是否转化成24位彩色影像？", "the scan has indexed colours: turn it into 24-bit colour?"},
        {"需要进行格式转换", "the image must be converted first"},
        // Progress captions.
        {"按格网纠正...", "rectifying by the grid"},
        {"整体仿射变换...", "rectifying by an affine transform"},
        {"整体多项式纠正...", "rectifying by a polynomial"},
        {"精确定位格网点...", "locating the grid points"},
        {"计算仿射变换系数...", "fitting the affine transform"},
        {"计算整体多项式系数...", "fitting the polynomial"},
        {"顺时针旋转90度...", "rotating 90 degrees clockwise"},
        {"逆时针旋转90度...", "rotating 90 degrees anticlockwise"},
        {"旋转180度...", "rotating 180 degrees"},
        {"影像颜色反转...", "inverting the colours"},
        {"生成索引...", "making the colour index"},
        {"统计索引...", "counting the colours"},
        {"二值化...", "binarizing"},
    };
    // Say looks the whole text up here before any pattern is tried, so a text listed here never
    // reaches a pattern that would also match it.
    return table;
}

// Returns the input unchanged when the name is not one of the four. Every caller passes a regex
// capture limited to these four alternatives, so that fallback is not reached through the
// patterns.
std::string Corner(const std::string& chinese) {
    static const std::map<std::string, std::string> names = {
        {"左上", "top-left"}, {"右上", "top-right"}, {"右下", "bottom-right"}, {"左下", "bottom-left"}};
    const auto it = names.find(chinese);
    return it == names.end() ? chinese : it->second;
}

// The same lookup for the four frame edges, used only with the edge capture of the frame-line
// pattern.
std::string Edge(const std::string& chinese) {
    static const std::map<std::string, std::string> names = {
        {"上", "top"}, {"下", "bottom"}, {"左", "left"}, {"右", "right"}};
    const auto it = names.find(chinese);
    return it == names.end() ? chinese : it->second;
}

// " 左上图廓角点 (2,3)" -> " top-left corner (2,3)".
std::string DoubtfulNames(std::string names) {
    // Each pass renders one corner name and keeps the text after the match for the next search.
    // The loop ends when no corner remains, and the untouched tail is appended. Text between the
    // matches, such as the point coordinates, is copied as it stands.
    static const std::regex corner("(左上|右上|右下|左下)图廓角点");
    std::string out;
    std::smatch m;
    while (std::regex_search(names, m, corner)) {
        out += m.prefix().str() + Corner(m[1]) + " corner";
        names = m.suffix().str();
    }
    return out + names;
}

using Render = std::string (*)(const std::smatch&);

// Each entry pairs a regex with a captureless lambda that converts to the Render pointer. Say
// tries the entries in this order with regex_match, so a pattern must match the whole text, and
// the first one that matches wins. The specific patterns therefore come before the catch-all at
// the end.
const std::vector<std::pair<std::regex, Render>>& Patterns() {
    static const std::vector<std::pair<std::regex, Render>> table = [] {
        std::vector<std::pair<std::regex, Render>> t;
        auto add = [&t](const char* pattern, Render render) { t.emplace_back(std::regex(pattern), render); };
        // The third group, with the file's recorded dpi inside it, is optional. When it is absent,
        // m[4] is unmatched and the ", the file records ..." clause is dropped, leaving only the
        // two dpi figures from groups 1 and 2.
        add("图廓大小与影像分辨率([0-9.]+) dpi不符：按图廓约为([0-9.]+) dpi(，扫描文件记录为([0-9.]+) dpi)?",
            [](const std::smatch& m) {
                return "the frame's size does not fit " + m[1].str() + " dpi: the frame says about " + m[2].str() +
                       " dpi" + (m[4].matched ? ", the file records " + m[4].str() + " dpi" : std::string());
            });
        add("扫描文件记录的分辨率([0-9.]+) dpi与图廓不符：按图廓量得([0-9.]+) dpi，以此继续", [](const std::smatch& m) {
            return "the file records " + m[1].str() + " dpi, which the frame contradicts: going on at the " + m[2].str() +
                   " dpi the frame measures";
        });
        add("扫描文件未记录分辨率：按图廓量得([0-9.]+) dpi，以此继续", [](const std::smatch& m) {
            return "the file records no resolution: going on at the " + m[1].str() + " dpi the frame measures";
        });
        add("(左上|右上|右下|左下)图廓角点与图幅形状不符\\(相差([0-9.]+)毫米\\)", [](const std::smatch& m) {
            return "the " + Corner(m[1]) + " frame corner does not fit the sheet's shape (" + m[2].str() + " mm off)";
        });
        // [\s\S]* takes the rest of the text, newlines included. The list of point names in it is
        // passed through DoubtfulNames, so only corner names are rewritten and the coordinates
        // stay as the core wrote them.
        add("([0-9]+)个点可疑\\(格网点已置于预测位置\\):([\\s\\S]*)", [](const std::smatch& m) {
            return m[1].str() + " point(s) doubtful (grid points left at their predicted positions):" +
                   DoubtfulNames(m[2]);
        });
        add("格网线大多不在图号([\\s\\S]*)所定的位置：请检查图号\\(是否相邻图幅\\)、格网间距和坐标系",
            [](const std::smatch& m) {
                return "the grid lines mostly stand elsewhere than sheet " + m[1].str() +
                       " puts them: is it the neighbouring sheet? check the sheet number, the grid spacing and the "
                       "datum";
            });
        add("第([0-9]+)行找不到格网线", [](const std::smatch& m) { return "grid row " + m[1].str() + " not found"; });
        add("第([0-9]+)列找不到格网线",
            [](const std::smatch& m) { return "grid column " + m[1].str() + " not found"; });
        add("拟合水平直线\\(第([0-9]+)条第([0-9]+)段\\)时失败", [](const std::smatch& m) {
            return "horizontal grid line " + m[1].str() + ", segment " + m[2].str() + ": the fit failed";
        });
        add("拟合垂直线\\(第([0-9]+)条第([0-9]+)段\\)时失败", [](const std::smatch& m) {
            return "vertical grid line " + m[1].str() + ", segment " + m[2].str() + ": the fit failed";
        });
        add("拟合水平直线\\(第([0-9]+)条\\)时失败",
            [](const std::smatch& m) { return "horizontal frame line " + m[1].str() + ": the fit failed"; });
        add("拟合垂直线\\(第([0-9]+)条\\)?时失败",
            [](const std::smatch& m) { return "vertical frame line " + m[1].str() + ": the fit failed"; });
        add("找不到(上|下|左|右)图廓线",
            [](const std::smatch& m) { return "the " + Edge(m[1]) + " frame line was not found"; });
        add("纠正影像尺寸无效: ([0-9.]+) x ([0-9.]+) 像素", [](const std::smatch& m) {
            return "the rectified image would be " + m[1].str() + " x " + m[2].str() + " pixels";
        });
        // The first line, up to a newline, is taken as the file name. Whatever follows the newline
        // is the reason, which is rendered again through Say, so a known core text inside it is
        // also turned into English.
        add("纠正影像保存失败：([^\n]*)(\n([\\s\\S]*))?", [](const std::smatch& m) {
            return "cannot save the rectified image " + m[1].str() + (m[3].matched ? ": " + Say(m[3]) : "");
        });
        add("无法写入坐标文件：([\\s\\S]*)", [](const std::smatch& m) { return "cannot write the world file " + m[1].str(); });
        add("无法写入坐标系文件：([^\n]*)(\n([\\s\\S]*))?", [](const std::smatch& m) {
            return "cannot write the coordinate-system file " + m[1].str() + (m[3].matched ? ": " + m[3].str() : "");
        });
        // The space before the name is optional, so the name is captured with or without a
        // separating space. The bare text with no name is answered earlier by the exact table.
        add("无法打开文件 ?([\\s\\S]*)", [](const std::smatch& m) { return "cannot open the file " + m[1].str(); });
        // The remainder after the format name goes back through Say. When it is empty or holds no
        // CJK bytes, Say returns it unchanged, so an empty tail adds nothing.
        add("不是有效的 ([A-Z]+) 文件([\\s\\S]*)",
            [](const std::smatch& m) { return "not a valid " + m[1].str() + " file" + Say(m[2]); });
        add("([A-Z]+) 文件读取失败: ([\\s\\S]*)",
            [](const std::smatch& m) { return "cannot read the " + m[1].str() + " file: " + m[2].str(); });
        add("([A-Z]+) 文件写入失败: ([\\s\\S]*)",
            [](const std::smatch& m) { return "cannot write the " + m[1].str() + " file: " + m[2].str(); });
        add("不支持的 TIFF 格式: ([\\s\\S]*)", [](const std::smatch& m) { return "unsupported TIFF: " + m[1].str(); });
        add("不支持的 TIFF 压缩方式: ([0-9]+)",
            [](const std::smatch& m) { return "unsupported TIFF compression " + m[1].str(); });
        // Catch-all, tried last. Because the first group cannot hold a colon, the text is split at
        // its first colon, and that colon must be followed by a space for the pattern to match.
        // The part after it is rendered again through Say. Each recursion gets a strictly shorter
        // text, so the recursion ends.
        add("([^:]*): ([\\s\\S]*)", [](const std::smatch& m) {
            // "PATH: TEXT" as the image commands say it.
            return m[1].str() + ": " + Say(m[2]);
        });
        return t;
    }();
    return table;
}

// In UTF-8, bytes 0xE3 to 0xE9 begin three-byte sequences for U+3000 to U+9FFF, which hold the CJK
// punctuation and ideographs. Any such byte makes the text a candidate for translation. ASCII-only
// text, such as a bare path, is passed through without any table lookup.
bool HasChinese(const std::string& text) {
    for (const unsigned char c : text)
        if (c >= 0xE3 && c <= 0xE9) return true;  // lead bytes of the CJK blocks in UTF-8
    return false;
}

// Only the first variable that is set and non-empty is consulted. LC_ALL=C, for example, gives
// English even when LANG starts with zh.
bool ChineseLocale() {
    // The first of these that is set decides, as for any program.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // rfind with position 0 is a prefix test, so "zh_CN.UTF-8" and "zh_TW" both select
        // Chinese, while a value that merely contains "zh" later does not.
        if (value && *value) return std::string(value).rfind("zh", 0) == 0;
    }
    return false;
}

} // namespace

// An explicit request for panel texts wins; otherwise the locale decides. Call this before the
// first Say or Words, because they read only the stored flag.
void ChooseLanguage(bool panel) { g_panel = panel || ChineseLocale(); }

bool PanelLanguage() { return g_panel; }

// The steps run in order: return the text unchanged in panel mode or when it has no CJK bytes,
// then try the exact table, then the patterns. A text that none of these recognises is returned as
// it is.
std::string Say(const std::string& panelText) {
    if (g_panel || !HasChinese(panelText)) return panelText;
    if (const auto it = Exact().find(panelText); it != Exact().end()) return it->second;
    std::smatch m;
    for (const auto& [pattern, render] : Patterns())
        if (std::regex_match(panelText, m, pattern)) return render(m);
    return panelText;
}

std::string Words(const std::string& english, const std::string& chinese) { return g_panel ? chinese : english; }

} // namespace velmora::cli
