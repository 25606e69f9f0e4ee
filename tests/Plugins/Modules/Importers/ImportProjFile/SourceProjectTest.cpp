// What both project-file commands do alike, run by the host: the source
// project is opened by its content, whatever its name says, and a failed
// import tells its cause under the failure text.

#include <gmock/gmock.h>

#include "KiroEngine.h"
#include "ProjFileHost.h"

namespace {

using ::testing::Contains;

const char* kSourceRows = R"(
rows FBFX:BQItemTitle
  row ID=1 PID=0 Code=01 Description=土建
rows FBFX:BQItem
  row ID=1 BQItemTitleID=1 Code=010101001001 Description=挖土方 Unit=m3 QuantityExpr=1
rows FBFX:NormItem
  row ID=11 BQItemID=1 Code=A1-1 Description=人工挖土 Unit=m3 QuantityExpr=2
)";

const std::string kFailed = "导入失败！如果导入的是不同版本的工程文件，请先升级到当前版本！";

// One of the two commands with the script that runs it to its end on a
// chosen file, and the project kind it imports into.
struct TCommand {
    std::string name;
    bool normPriced;
    std::string script(const std::string& file, const std::string& prompt) const {
        if (name == "import-proj")
            return "file \"" + file + "\"\nform Lumo4ImportSettingForm\nselect rgDataSetting #1\nclick btnOK\nprompt \"" +
                   prompt + "\"\n";
        return "file \"" + file + "\"\nform ImportLumoDataForm\nclick Button1\nprompt \"" + prompt + "\"\n";
    }
    std::string done() const {
        if (name == "import-proj")
            return normPriced ? "子目导入成功！*" : "分部分项工程量清单与措施项目清单导入成功！*";
        return "分部分项与措施项目内子目导入成功！*";
    }
};

const TCommand kCommands[] = {{"import-proj", false}, {"import-lumo-proj", true}};

class SourceProjectTest : public ProjFileHostTest {
protected:
    // A copy of `from` named `name`: the name says nothing of the content.
    std::string Renamed(const std::string& from, const std::string& name) const {
        fs::copy_file(from, Path(name));
        return Path(name);
    }
};

TEST_F(SourceProjectTest, BothCommandsOpenModelFilesAndPackedProjectsByTheirContent) {
    const std::string fresh = Path("fresh.Kiro");
    const THostRun made = Shell(Bin("lumo4-host") + " new " + fresh);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string model = Build("source.Kiro", kSourceRows);
    const std::string packed = Build("source.Lumo4", kSourceRows);
    const std::string modelNamedPacked = Renamed(model, "model.Lumo4");
    const std::string packedNamedModel = Renamed(packed, "packed.Kiro");
    ASSERT_TRUE(IsKiroFile(modelNamedPacked));
    ASSERT_FALSE(IsKiroFile(packedNamedModel));
    for (const TCommand& command : kCommands) {
        for (const auto& [file, imported] : std::vector<std::pair<std::string, bool>>{
                 {fresh, false}, {model, true}, {packed, true}, {modelNamedPacked, true}, {packedNamedModel, true}}) {
            SCOPED_TRACE(command.name + " " + file);
            const std::string project = Build("project.Kiro", "", command.normPriced);
            const THostRun run = Host(project, command.script(file, command.done()), command.name);
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_TRUE(run.Shows("IgnoreLogRemark")) << run.output;
            ComPtr<IKiroModel> m = Load(project);
            if (imported) {
                EXPECT_THAT(Column(m.Get(), "FBFX:NormItem", "Code"), Contains("A1-1"));
            }
            fs::remove(project);
            fs::remove(Path("project.Kiro.rows"));
        }
    }
}

TEST_F(SourceProjectTest, AFailedImportTellsItsCauseOnTheNextLine) {
    // Each command's rule file is damaged.
    const fs::path modules = dir / "modules";
    fs::copy(moduleFolder, modules, fs::copy_options::recursive);
    for (const char* rule : {"LumoToLumo.xfr", "FBFXToFBFX.xfr"})
        std::ofstream(modules / rule) << "<DataTransfer version=\"1\"><Table source=";
    moduleFolder = modules.string() + "/";
    const std::string source = Build("source.Kiro", kSourceRows);
    for (const auto& [command, rule] :
         std::vector<std::pair<TCommand, std::string>>{{kCommands[0], "LumoToLumo.xfr"}, {kCommands[1], "FBFXToFBFX.xfr"}}) {
        SCOPED_TRACE(command.name);
        const std::string project = Build(command.name + ".Kiro", "", command.normPriced);
        const std::string before = Dump(project);
        const THostRun run =
            Host(project,
                 command.script(source, kFailed + "\\n\\r详细信息: Rule file \\\"" + moduleFolder + rule +
                                            "\\\": not well-formed XML at offset 39: Error parsing element attribute"),
                 command.name);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(Dump(project), before);
        EXPECT_FALSE(run.Shows("IgnoreLogRemark"));
    }
}

}  // namespace
