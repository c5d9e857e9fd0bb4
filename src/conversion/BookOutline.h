#pragma once

#include <QString>

#include <cmath>
#include <vector>

// One entry of a merged PDF's outline: a title and where it jumps to, with the entries
// under it.
struct COutlineNode {
    QString Title;
    int Page = -1;     // the merged file's page (from 0); -1: that of its first entry
    double Top = NAN;  // the place on the page; NAN: the top of the page
    QString Key;       // a folder's name while the outline is built by site
    bool Open = false; // shown with the entries under it
    std::vector<COutlineNode> Children;
};

// A merged page with the address it was printed from.
struct CSitePage {
    QString Address;
    COutlineNode Node;
};

// The pages nested by their site: a host, then each folder level, then the page, in the
// order the pages come. A folder's own index page ("dir/", "dir/index.html") stands for
// the folder: the folder's entry takes its title and jumps to it, its own entries first.
// A folder without one is named after the folder and jumps to its first page. Addresses
// that name no host stay at the top level.
std::vector<COutlineNode> NestBySite(std::vector<CSitePage> pages);

// Gives every entry without a page the page of its first entry that has one.
void FillFolderPages(std::vector<COutlineNode>& nodes);

// The order of a site's pages in its book, the same as its outline's: a walk of the folder
// tree, each folder before what it holds (its index page first, then its pages and
// sub-folders in the order each was first met in `addresses`). Addresses that name no
// host come first, in their order. The indexes of `addresses` in that order.
std::vector<size_t> SiteOrder(const std::vector<QString>& addresses);
