#pragma once
// The tables of a takeoff project the benchmarks fill with many rows: the
// script up to an open transaction, the rows and the COMMIT left to the
// caller. `guid` is the project's identity.

#include <string>

inline std::string LargeTakeoffSchema(const char* guid) {
    return R"(PRAGMA application_id = 1416586849;
CREATE TABLE "Project" ("BidMode" INTEGER); INSERT INTO "Project" VALUES (0);
CREATE TABLE "ProjInfo" ("ProjInfoCode" TEXT, "ProjInfoVal" TEXT);
INSERT INTO "ProjInfo" VALUES ('QDKID', '1'), ('DEKID', '1'), ('GUID', ')" + std::string(guid) + R"(');
CREATE TABLE "BillItem" ("ID" INTEGER, "BillItemCode" TEXT, "BillItemName" TEXT, "Unit" TEXT, "Quantity" REAL,
  "ZBSQty" REAL, "CsxmFlag" BOOLEAN, "NormItemCount" INTEGER);
CREATE TABLE "BillWorkItem" ("ID" INTEGER, "BillItemID" INTEGER, "WorkItemName" TEXT, "Content" TEXT);
CREATE TABLE "BillItemAttr" ("ID" INTEGER, "BillItemID" INTEGER, "AttrName" TEXT, "AttrValue" TEXT);
CREATE TABLE "WorkItemNormItemSum" ("ID" INTEGER, "BillItemID" INTEGER, "WorkItemID" INTEGER, "NormItemCode" TEXT,
  "NormItemName" TEXT, "Unit" TEXT, "Quantity" REAL, "DBItemID" INTEGER);
BEGIN;
)";
}
