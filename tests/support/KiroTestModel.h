/*
 * Keeps the model as schema text and parses it into a newly requested model on demand, so a test
 * can look up tables by name and compare results against the rows written here.
 */
#pragma once
// A small project-like model for the platform's tests, and a dump that
// shows everything a model holds, for comparing models.

#include <sstream>
#include <string>

#include "KiroDump.h"
#include "KiroEngine.h"
#include "KiroSchemaText.h"

// Link values are IDs of rows in the linked table: detail 20 leads to norm item 10 and on to bill
// item 1. Norm item 13 names no bill item, so detail 22 ends there. Some rows leave out fields, as
// bill item 3 does with QuantityExpr.
inline const char* kKiroTestSchema = R"(
database Business
table FBFX:BQItem "清单"
  key ID
  value Code string "编码"
  value Description string
  value Unit string
  expr QuantityExpr
  value IsChecked boolean
  value UpdateMode integer
  value IsMeasureItem boolean
  row ID=1 Code=010101001001 Description=挖土方 Unit=m3 QuantityExpr=10 IsChecked=True UpdateMode=0 IsMeasureItem=False
  row ID=2 Code=010101001 Description="it's" Unit=100m3 QuantityExpr=2*3 IsChecked=False UpdateMode=1 IsMeasureItem=True
  row ID=3 Code=ABC Description=x Unit=m IsChecked=True UpdateMode=2
table FBFX:NormItem
  key ID
  link BQItemID FBFX:BQItem
  value Code string
  value IsChecked boolean
  value NormItemUpdateMode integer
  row ID=10 BQItemID=1 Code=A1 IsChecked=False NormItemUpdateMode=0
  row ID=11 BQItemID=1 Code=A2 IsChecked=True NormItemUpdateMode=1
  row ID=12 BQItemID=2 Code=A3 IsChecked=False
  row ID=13 Code=A4
table FBFX:LMMDetail
  key ID
  link NormItemID FBFX:NormItem
  value Amount float
  row ID=20 NormItemID=10 Amount=1.5
  row ID=21 NormItemID=12 Amount=2
  row ID=22 NormItemID=13
proptable Option
  property EstiType integer 1
  property Region string 陕西
  property BQLocked boolean
)";

// Parses the text anew on each call.
inline ComPtr<IKiroModel> NewKiroTestModel() {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(model.Get(), kKiroTestSchema, "test");
    return model;
}

// Looks only in the first database, the one the schema text declares.
inline ComPtr<IKiroTable> TestTable(IKiroModel* model, const std::string& name) {
    return model->GetDatabase(0)->FindTable(name);
}

